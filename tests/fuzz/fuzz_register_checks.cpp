// What the user types into the account forms, as the forms check it before
// anything goes to the service: the e-mail address on the whole input, then
// the form's rules on its lines (address, e-mail code, password, password
// again).
#include "FuzzSupport.h"

#include "forms/EmailAddress.h"
#include "forms/RegisterChecks.h"
#include "l10n/S.h"

using namespace kestro;
using fuzz::require;

namespace {

void checkAddress(const QString& address)
{
    const bool valid = EmailAddress::isValid(address);
    if (!valid)
        return;
    require(address.size() <= EmailAddress::kMaxLength, "an accepted address fits the limit");
    const qsizetype at = address.lastIndexOf(u'@');
    require(at > 0 && at <= EmailAddress::kMaxLocalLength, "an accepted address has a local part");
    // Mail domains ignore case: the same address in capitals is as good.
    const QString domain = address.mid(at + 1);
    require(EmailAddress::isValid(address.left(at + 1) + domain.toUpper())
                && EmailAddress::isValid(address.left(at + 1) + domain.toLower()),
            "the domain's case does not matter");
    // What the user may add at either end never slips through.
    require(!EmailAddress::isValid(u'@' + address), "a second @ in front is refused");
    require(!EmailAddress::isValid(address + u'.'), "a trailing dot is refused");
}

void checkForm(const QList<QString>& lines)
{
    const Register typed { .email = lines.value(0),
                           .password = lines.value(2),
                           .password2 = lines.value(3),
                           .emailCode = lines.value(1),
                           .inviteCode = {} };
    const S& texts = S::current();

    Register forCode = typed;
    const std::optional<QString> addressMessage = RegisterChecks::address(forCode);
    require(forCode.email == typed.email.trimmed(), "the address is kept trimmed");
    require(addressMessage.has_value() != EmailAddress::isValid(forCode.email),
            "an address is refused exactly when it is no address");
    require(!addressMessage || *addressMessage == texts.E10003(), "a bad address says so");

    const std::optional<QString> passwordMessage = RegisterChecks::passwords(typed);
    // Compared exactly as typed: a trailing blank is part of a password.
    require(passwordMessage.has_value()
                == (typed.password.isEmpty() || typed.password != typed.password2),
            "two passwords pass exactly when they are the same and not empty");

    Register forSignUp = typed;
    const std::optional<QString> formMessage = RegisterChecks::addressCodeAndPasswords(forSignUp);
    // The first rule broken, in the order the form shows the fields.
    const std::optional<QString> expected = addressMessage ? addressMessage
        : typed.emailCode.isEmpty()                        ? std::optional(texts.E10008())
                                                           : passwordMessage;
    require(formMessage == expected, "the form names the first rule it breaks");
    require(!formMessage || !formMessage->isEmpty(), "a refusal is never blank");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    checkAddress(text);
    checkForm(text.split(u'\n'));
    return 0;
}
