"""Small web pages that the client opens in the browser."""
import html

_STYLE = ("body{font-family:sans-serif;max-width:40em;margin:2em auto;color:#222}"
          "button{font-size:1.2em;padding:.4em 2em}")


def page(title, body_html):
    return (f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title><style>{_STYLE}</style></head>"
            f"<body><h1>{html.escape(title)}</h1>\n{body_html}\n</body></html>\n")


STATIC_PAGES = {
    "/terms.html": ("Kestro VPN Service Agreement",
                    "<p>This is the development service's placeholder for the service "
                    "agreement. Nothing here binds anyone.</p>"),
    "/privacy.html": ("Kestro VPN Privacy Policy",
                      "<p>The development service keeps its data in a local folder and "
                      "sends nothing anywhere.</p>"),
    "/home.html": ("Kestro VPN",
                   "<p>Fast, private connections. See the "
                   "<a href=\"/download.html\">download page</a> for the clients.</p>"),
    "/download.html": ("Download Kestro VPN",
                       "<ul><li>Windows</li><li>macOS</li><li>Linux</li></ul>"
                       "<p>The development service offers no real downloads.</p>"),
    "/chat.html": ("Kestro VPN Support",
                   "<p>Customer service chat would open here. The development service "
                   "has nobody to answer.</p>"),
}


def index_page(base_url):
    links = "".join(f"<li><a href=\"{path}\">{path}</a></li>" for path in STATIC_PAGES)
    return page("Kestro VPN reference service",
                f"<p>Service API under <code>{html.escape(base_url)}/api/v1/user/</code>.</p>"
                f"<ul>{links}<li><a href=\"/update\">/update</a></li>"
                f"<li><a href=\"/mailbox.html\">/mailbox.html</a></li></ul>")


def mailbox_page(mails):
    """`mails`: (address, latest code, when) for every address that got mail."""
    if not mails:
        body = "<p id=\"empty\">No mail yet. Ask for a code in the client first.</p>"
    else:
        rows = "".join(
            f"<tr><td>{html.escape(address)}</td><td><code>{html.escape(code)}</code></td>"
            f"<td>{html.escape(when)}</td></tr>" for address, code, when in mails)
        body = ("<p>The latest code mailed to each address, newest first.</p>"
                "<table><tr><th>Address</th><th>Code</th><th>Sent</th></tr>"
                f"{rows}</table>")
    return page("Kestro VPN mailbox", body)


def payment_page(order, plan_text):
    number = html.escape(order["out_trade_no"])
    amount = "%.2f" % (order["amount"] / 100)
    if order["status"] == "paid":
        action = "<p id=\"state\">Paid. You can close this page.</p>"
    else:
        action = (f"<p id=\"state\">Waiting for payment.</p>"
                  f"<form method=\"post\" action=\"/pay/{number}\">"
                  f"<button type=\"submit\">Pay</button></form>")
    return page("Kestro VPN payment",
                f"<p>Order <code>{number}</code>: {html.escape(plan_text)}, "
                f"${amount}, method {html.escape(order['pm'])}.</p>{action}")


def payment_icon(pm):
    letter = html.escape(pm[:1].upper() or "?")
    return ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
            "viewBox=\"0 0 32 32\"><rect width=\"32\" height=\"32\" rx=\"6\" "
            "fill=\"#2570FC\"/><text x=\"16\" y=\"22\" font-size=\"18\" "
            "font-family=\"sans-serif\" text-anchor=\"middle\" fill=\"#fff\">"
            f"{letter}</text></svg>\n")
