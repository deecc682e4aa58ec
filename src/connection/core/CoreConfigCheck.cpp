#include "connection/core/CoreConfigCheck.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace kestro {

namespace {

// The core drops comments (#, //, /* */) outside strings before it parses:
// a configuration hidden behind one must be seen as the core sees it.
QByteArray withoutComments(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    enum class In { Text, String, Escape, Line, Block } state = In::Text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case In::Text:
            if (c == '"') {
                state = In::String;
            } else if (c == '#' || (c == '/' && next == '/')) {
                state = In::Line;
                out.append(' ');
                continue;
            } else if (c == '/' && next == '*') {
                state = In::Block;
                out.append(' ');
                ++i;
                continue;
            }
            out.append(c);
            break;
        case In::String:
            state = c == '\\' ? In::Escape : c == '"' ? In::Text : In::String;
            out.append(c);
            break;
        case In::Escape:
            state = In::String;
            out.append(c);
            break;
        case In::Line:
            if (c == '\n') {
                state = In::Text;
                out.append(c);
            }
            break;
        case In::Block:
            if (c == '*' && next == '/') {
                state = In::Text;
                ++i;
            }
            break;
        }
    }
    return out;
}

// The core matches keys ignoring case (and folds "ſ" to "s", "K" to "k"):
// "Inbound" or "LISTEN" mean to it what the lower-case names do.
QString folded(const QString& key)
{
    return key.toCaseFolded();
}

bool isLoopbackLiteral(const QJsonValue& listen)
{
    if (!listen.isString())
        return false;
    const QHostAddress address(listen.toString());
    return !address.isNull() && address.isLoopback() && address.scopeId().isEmpty();
}

QString inboundProblem(const QJsonObject& inbound)
{
    for (auto it = inbound.begin(); it != inbound.end(); ++it) {
        if (folded(it.key()) == u"listen" && it.key() != u"listen")
            return QStringLiteral("an inbound names its listen address in another spelling");
    }
    if (!isLoopbackLiteral(inbound.value(u"listen")))
        return QStringLiteral("an inbound listens beyond this device");
    return {};
}

} // namespace

QString CoreConfigCheck::problem(const QByteArray& configuration)
{
    const QByteArray plain = withoutComments(configuration).trimmed();
    // The core reads its configuration into an object: anything else it
    // refuses, and runs nothing.
    if (!plain.startsWith('{'))
        return {};
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(plain, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("the configuration is not plain JSON");
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString key = folded(it.key());
        // The legacy inbound forms listen as "inbounds" do; a reverse bridge
        // lets the far end open connections from this device; the browser
        // forwarder listens for a browser.
        if (key == u"inbound" || key == u"inbounddetour")
            return QStringLiteral("the configuration has inbounds in the legacy form");
        if (key == u"reverse")
            return QStringLiteral("the configuration has a reverse proxy");
        if (key == u"browserforwarder")
            return QStringLiteral("the configuration has a browser forwarder");
        if (key == u"inbounds" && it.key() != u"inbounds")
            return QStringLiteral("the configuration names its inbounds in another spelling");
    }
    const QJsonArray inbounds = root.value(u"inbounds").toArray();
    for (const QJsonValue& inbound : inbounds) {
        const QString found = inboundProblem(inbound.toObject());
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void CoreConfigCheck::require(const QString& configuration)
{
    const QString found = problem(configuration.toUtf8());
    if (!found.isEmpty())
        throw Refused(found.toStdString());
}

} // namespace kestro
