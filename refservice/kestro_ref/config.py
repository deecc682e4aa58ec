"""Reads the build configuration file that the client is built from.

The service must use the very same secret and payload key as the client build,
so it reads the same file instead of carrying its own copy of the values.
"""
import ipaddress
import os
import re

KEYS = (
    "app_id", "signing_secret", "payload_key",
    "website", "download_site", "chat_page", "connectivity_endpoint",
)
# The API base URLs: the list itself, or the three host names of the default list.
HOST_KEYS = ("api_host_a", "api_host_b", "api_host_c")
LIST_KEY = "api_base_urls"

DEFAULT_PATH = os.path.normpath(
    os.path.join(os.path.dirname(__file__), "..", "..", "config", "local.conf"))

_LINE = re.compile(r"^[ \t]*([a-z_]+)[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")


class ConfigError(Exception):
    pass


def parse_config(text, origin="<config>"):
    values = {}
    for number, line in enumerate(text.splitlines(), start=1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        match = _LINE.match(line)
        if not match:
            raise ConfigError(f"{origin}:{number}: cannot read line {line!r}")
        key, value = match.group(1), match.group(2)
        if key not in KEYS + HOST_KEYS + (LIST_KEY,):
            raise ConfigError(f"{origin}:{number}: unknown key {key!r}")
        if not all(" " <= ch <= "~" for ch in value):
            raise ConfigError(f"{origin}:{number}: {key} must be printable ASCII")
        values[key] = value
    if LIST_KEY in values:
        both = [key for key in HOST_KEYS if key in values]
        if both:
            raise ConfigError(f"{origin}: {', '.join(both)} and {LIST_KEY} exclude each other")
        required = KEYS
    else:
        required = KEYS + HOST_KEYS
    missing = [key for key in required if key not in values]
    if missing:
        raise ConfigError(f"{origin}: missing keys: {', '.join(missing)}")
    if len(values["signing_secret"]) != 32:
        raise ConfigError(f"{origin}: signing_secret must have 32 characters, "
                          f"has {len(values['signing_secret'])}")
    if len(values["payload_key"]) != 16:
        raise ConfigError(f"{origin}: payload_key must have 16 characters, "
                          f"has {len(values['payload_key'])}")
    for key in ("website", "download_site"):
        values[key] = values[key].rstrip("/")
    return values


def load_config(path=None):
    path = path or DEFAULT_PATH
    try:
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
    except OSError as exc:
        raise ConfigError(f"cannot read {path}: {exc.strerror}") from exc
    return parse_config(text, path)


def is_loopback(host):
    """Only loopback addresses are ever used: the service is for one machine."""
    try:
        return ipaddress.ip_address(host) in ipaddress.ip_network("127.0.0.0/8")
    except ValueError:
        return False


# Documentation ranges: never routed on a real network, so tests that build
# their own networks in namespaces can put a line server there without any
# chance of reaching someone else's machine.
TEST_NETS = tuple(ipaddress.ip_network(net) for net in (
    "192.0.2.0/24", "198.51.100.0/24", "203.0.113.0/24", "2001:db8::/32"))


def is_test_net(host):
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        return False
    return any(address.version == net.version and address in net for net in TEST_NETS)


def is_line_server_host(host):
    """Where a line server may be: this machine, or a test network."""
    return is_loopback(host) or is_test_net(host)


def is_ip_literal(text):
    try:
        ipaddress.ip_address(text)
        return True
    except ValueError:
        return False
