#pragma once

#include <QByteArray>
#include <QString>

namespace kestro {

class JsonWriter;

// One body for sign-up, sending the e-mail code, password reset and password
// change. Each screen fills only what it uses; the rest go as empty texts, never
// null, because the service expects every key.
struct Register
{
    QString email {};
    QString password {};
    QString password2 {}; // the password typed a second time
    QString emailCode {}; // the code the service sent by e-mail
    QString inviteCode {}; // optional referral code

    // Every key, always, in wire order.
    void writeJson(JsonWriter& writer) const;
    QByteArray toJsonText() const;

    friend bool operator==(const Register&, const Register&) = default;
};

} // namespace kestro
