// Brazilian taxpayer numbers: the check digits of a CPF (11 digits, individuals) and of a
// CNPJ (14 digits, companies). Formatting characters are ignored.
#pragma once
#include <string>

namespace base {

// True when the digits of the text form a CPF or CNPJ whose check digits are right (all
// zeros, in either length, counts as valid). On failure, with reportFailure set, the reason
// is reported through ReportCpfError (raised instead of shown when raiseError is set).
bool ValidateCpfCnpj(const std::string& number, bool reportFailure, bool raiseError);
// The text without blanks.
std::string RemoveBlanks(const std::string& text);
// Raises Exception with the message when raiseError is set; otherwise shows a modal error
// box with the message and an OK button.
void ReportCpfError(const std::string& message, bool raiseError);

namespace msg {
extern const char* const kCpfDigitCount;  // "Quantidade de dígitos de CNPJ/CPF incorreta"
extern const char* const kCpfDigit;       // "Dígito de CPF inválido"
extern const char* const kCnpjDigit;      // "Dígito de CNPJ inválido"
}  // namespace msg

}  // namespace base
