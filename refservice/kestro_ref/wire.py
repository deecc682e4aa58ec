"""JSON shapes exchanged with the client: the answer envelope, payload records
in the key order the client writes them back, and the request bodies it sends."""
import ipaddress
import re
import time

ENVELOPE_KEYS = ("status", "code", "result", "action", "description", "cursor",
                 "uri", "entities", "timestamp", "organization", "application")


def envelope(code=200, result=None, entities=None, description="", uri=""):
    if result is None:
        result = code == 200
    return {
        "status": code == 200,
        "code": code,
        "result": result,
        "action": "",
        "description": description,
        "cursor": "",
        "uri": uri,
        "entities": entities,
        "timestamp": int(time.time()),
        "organization": "kestro",
        "application": "kestro-refservice",
    }


# Request bodies: (key, accepted types) in the order the client writes them.
# None among the types means JSON null is accepted for that key.
BODY_SCHEMAS = {
    "login": (("email", (str,)), ("password", (str,))),
    "register": (("email", (str,)), ("password", (str,)), ("password2", (str,)),
                 ("email_code", (str,)), ("invite_code", (str,))),
    "line_connect": (("lid", (str,)), ("mode", (str,)), ("ads", (int,)),
                     ("interfaces", (str,))),
    "del_device": (("did", (str,)),),
    "order": (("pid", (int,)), ("trade_no", (str, None)), ("pm", (str,))),
}


def check_body(schema_name, body):
    """Returns (errors, warnings). Errors make the request a bad request;
    warnings only go to the request log."""
    schema = BODY_SCHEMAS[schema_name]
    if not isinstance(body, dict):
        return ["body is not a JSON object"], []
    errors, warnings = [], []
    for key, types in schema:
        if key not in body:
            errors.append(f"missing key {key}")
            continue
        value = body[key]
        if value is None:
            if None not in types:
                errors.append(f"{key} is null")
            continue
        # bool is an int in Python but a different JSON type.
        if isinstance(value, bool) or not isinstance(value, tuple(t for t in types if t)):
            errors.append(f"{key} has JSON type {json_type(value)}")
    expected = [key for key, _ in schema]
    extra = [key for key in body if key not in expected]
    if extra:
        warnings.append("unexpected body keys: " + ",".join(extra))
    present = [key for key in body if key in expected]
    if present != [key for key in expected if key in body]:
        warnings.append("body keys out of order")
    return errors, warnings


def json_type(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "boolean"
    if isinstance(value, int):
        return "integer"
    if isinstance(value, float):
        return "number"
    if isinstance(value, str):
        return "text"
    if isinstance(value, list):
        return "array"
    return "object"


_ATEXT = r"[A-Za-z0-9!#$%&'*+/=?^_`{|}~\-\u0080-\U0010ffff]"
_LOCAL = re.compile(rf'^(?:{_ATEXT}+(?:\.{_ATEXT}+)*|"(?:[^"\\\r\n]|\\.)*")$')
_LABEL = re.compile(r"^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$")


def valid_email(address):
    if not isinstance(address, str) or len(address) > 254 or "@" not in address:
        return False
    local, domain = address.rsplit("@", 1)
    if not local or len(local) > 64 or not _LOCAL.match(local):
        return False
    if domain.startswith("[") and domain.endswith("]"):
        inner = domain[1:-1]
        try:
            if inner.lower().startswith("ipv6:"):
                ipaddress.IPv6Address(inner[5:])
            else:
                ipaddress.IPv4Address(inner)
        except ValueError:
            return False
        return True
    labels = domain.split(".")
    if len(labels) < 2 or not all(_LABEL.match(label) for label in labels):
        return False
    return not labels[-1][-1].isdigit()
