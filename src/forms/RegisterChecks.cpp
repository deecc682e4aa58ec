/*
 * Turns a filled-in Register record into a message for the user or nullopt. The combined check
 * runs the other two in turn, so the trimmed address stays in the record even when a later rule
 * fails.
 */
#include "forms/RegisterChecks.h"

#include "forms/EmailAddress.h"
#include "l10n/S.h"

namespace kestro::RegisterChecks {

std::optional<QString> address(Register& record)
{
    record.email = record.email.trimmed();
    if (!EmailAddress::isValid(record.email))
        return S::current().E10003();
    return std::nullopt;
}

std::optional<QString> passwords(const Register& record)
{
    // Two empty fields would compare equal, so emptiness is tested first.
    if (record.password.isEmpty())
        return S::current().E10002();
    if (record.password != record.password2)
        return S::current().two_passwords_are_inconsistent();
    return std::nullopt;
}

std::optional<QString> addressCodeAndPasswords(Register& record)
{
    if (std::optional<QString> message = address(record))
        return message;
    if (record.emailCode.isEmpty())
        return S::current().E10008();
    return passwords(record);
}

} // namespace kestro::RegisterChecks
