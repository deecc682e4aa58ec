#pragma once

#include <QString>

namespace kestro {

// The address check of sign-up, password reset and password change: what
// the service would take as an e-mail address. The text is checked as given;
// callers trim blanks first, as the form keeps the trimmed text.
class EmailAddress
{
public:
    static constexpr qsizetype kMaxLength = 254;
    static constexpr qsizetype kMaxLocalLength = 64;
    static constexpr qsizetype kMaxLabelLength = 63;

    static bool isValid(const QString& address);

private:
    static bool isValidLocalPart(QStringView local);
    static bool isValidDomain(QStringView domain);
    static bool isValidAddressLiteral(QStringView literal);
};

} // namespace kestro
