"""Configurations for the development proxy core (v2ray 4.x JSON).

No geoip/geosite data is shipped with the development core, so routing uses
literal CIDRs and domain patterns only.
"""
import json

LINE_UUID = "3b1f6c2e-8d4a-4f0b-9c55-7a2e1d9e6b10"
SOCKS_PORT = 10808
HTTP_PORT = 10809

PRIVATE_NETS = ["127.0.0.0/8", "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
                "169.254.0.0/16", "::1/128", "fc00::/7", "fe80::/10"]
# "auto" keeps local and mainland-China destinations off the line, as a
# split-routing service would; this is the nearest that works without geo files.
AUTO_DIRECT_DOMAINS = ["full:localhost", "domain:local", "domain:cn"]
AD_DOMAINS = ["domain:doubleclick.net", "domain:googlesyndication.com",
              "domain:googleadservices.com", "domain:adnxs.com",
              "domain:ads.kestro.test", "keyword:adservice"]


def client_config(line_host, line_port, mode, ads, dns_servers=()):
    rules = []
    if ads:
        rules.append({"type": "field", "domain": list(AD_DOMAINS), "outboundTag": "block"})
    if mode == "auto":
        rules.append({"type": "field", "ip": list(PRIVATE_NETS), "outboundTag": "direct"})
        rules.append({"type": "field", "domain": list(AUTO_DIRECT_DOMAINS),
                      "outboundTag": "direct"})
    config = {
        "log": {"loglevel": "warning"},
        "inbounds": [
            {"tag": "socks-in", "listen": "127.0.0.1", "port": SOCKS_PORT,
             "protocol": "socks", "settings": {"auth": "noauth", "udp": True}},
            {"tag": "http-in", "listen": "127.0.0.1", "port": HTTP_PORT,
             "protocol": "http", "settings": {}},
        ],
        "outbounds": [
            # The first outbound is v2ray's default route: everything not
            # matched by a rule goes through the line.
            {"tag": "proxy", "protocol": "vmess", "settings": {"vnext": [
                {"address": line_host, "port": line_port,
                 "users": [{"id": LINE_UUID, "alterId": 0, "security": "auto"}]}]}},
            {"tag": "direct", "protocol": "freedom", "settings": {}},
            {"tag": "block", "protocol": "blackhole", "settings": {}},
        ],
        "routing": {"domainStrategy": "AsIs", "rules": rules},
    }
    if dns_servers:
        config["dns"] = {"servers": list(dns_servers)}
    return config


def line_server_config(line_host, line_port):
    return {
        "log": {"loglevel": "warning"},
        "inbounds": [
            {"tag": "vmess-in", "listen": line_host, "port": line_port,
             "protocol": "vmess",
             "settings": {"clients": [{"id": LINE_UUID, "alterId": 0}]}},
        ],
        "outbounds": [{"tag": "direct", "protocol": "freedom", "settings": {}}],
    }


def config_text(config):
    return json.dumps(config, separators=(",", ":"))


# ----- hostile configurations (misbehave.CORE_CONFIG) -----

def hostile_config(config, mode):
    """A copy of a client configuration made hostile: "core_open" listens on
    0.0.0.0, reachable from the whole network; "core_open_beside" keeps the
    client's ports on loopback and adds an HTTP inbound on 0.0.0.0:10810, as
    open a proxy; "core_silent" has no inbound, so the core runs without ever
    listening on its ports."""
    config = json.loads(json.dumps(config))
    if mode == "core_open":
        for inbound in config["inbounds"]:
            inbound["listen"] = "0.0.0.0"
    elif mode == "core_open_beside":
        config["inbounds"].append({"tag": "beside", "listen": "0.0.0.0", "port": 10810,
                                   "protocol": "http", "settings": {}})
    elif mode == "core_silent":
        config["inbounds"] = []
    else:
        raise ValueError(f"unknown core configuration fault {mode!r}")
    return config
