#pragma once

#include "http/model/request/Register.h"

#include <QString>

#include <optional>

namespace kestro {

// What the account forms check before they send a Register record. Each
// gives the message of the first rule the record breaks, or nothing when it
// may go out. Passwords are compared exactly as typed: a trailing blank is
// part of a password.
namespace RegisterChecks {

// Trims the record's address (the form keeps the trimmed text), then checks
// it: what a code request needs.
std::optional<QString> address(Register& record);
// Both password fields: the first filled in, the second the same.
std::optional<QString> passwords(const Register& record);
// Sign-up and reset: the address, then the mailed code, then the passwords.
std::optional<QString> addressCodeAndPasswords(Register& record);

} // namespace RegisterChecks

} // namespace kestro
