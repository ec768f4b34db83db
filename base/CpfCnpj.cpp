/*
 * Checks CPF and CNPJ numbers by recomputing their two check digits from the leading digits. The
 * text is reduced to digits, its length picks the weights, and a failure goes to one function that
 * either throws or shows a box.
 */
#include "CpfCnpj.h"

#include "Dialogs.h"
#include "SysUtils.h"
#include "VtxUtils.h"

namespace base {

namespace msg {
// A hex escape swallows any hex digits after it; here g and l end each one.
const char* const kCpfDigitCount = "Quantidade de d\xEDgitos de CNPJ/CPF incorreta";
const char* const kCpfDigit = "D\xEDgito de CPF inv\xE1lido";
const char* const kCnpjDigit = "D\xEDgito de CNPJ inv\xE1lido";
}  // namespace msg

namespace {

// 11 - (weighted sum mod 11), with 10 and 11 counting as 0.
char CheckDigit(const std::string& digits, const int* weights, int count, int extraDigit, int extraWeight) {
  // The second check digit also covers the first, passed here as the extra digit with weight 2.
  int sum = extraDigit * extraWeight;
  for (int i = 0; i < count; ++i) sum += (digits[size_t(i)] - '0') * weights[i];
  // For 123456789 the CPF sum is 210, remainder 1, so d is 10 and becomes 0; the second sum is
  // 255, remainder 2, giving 9.
  int d = 11 - sum % 11;
  if (d >= 10) d = 0;
  return char('0' + d);
}

}  // namespace

std::string RemoveBlanks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

void ReportCpfError(const std::string& message, bool raiseError) {
  if (raiseError) throw vcl::Exception(message);
  vcl::MessageDlg(message, vcl::mtError, vcl::mbOK);
}

// raiseError has no effect unless reportFailure is set; when both are set, a failure throws
// instead of returning false.
bool ValidateCpfCnpj(const std::string& number, bool reportFailure, bool raiseError) {
  std::string text = OnlyDigits(number);
  if (text == "00000000000000" || text == "00000000000") return true;
  text = RemoveBlanks(text);
  // The exact length keeps the fixed indexes below within the text.
  if (text.size() != 14 && text.size() != 11) {
    if (reportFailure) ReportCpfError(msg::kCpfDigitCount, raiseError);
    return false;
  }
  bool ok;
  const char* failure;
  if (text.size() == 11) {
    static const int w1[] = {10, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {11, 10, 9, 8, 7, 6, 5, 4, 3};
    char d1 = CheckDigit(text, w1, 9, 0, 0);
    char d2 = CheckDigit(text, w2, 9, d1 - '0', 2);
    ok = d1 == text[9] && d2 == text[10];
    failure = msg::kCpfDigit;
  } else {
    static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
    static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3};
    char d1 = CheckDigit(text, w1, 12, 0, 0);
    char d2 = CheckDigit(text, w2, 12, d1 - '0', 2);
    ok = d1 == text[12] && d2 == text[13];
    failure = msg::kCnpjDigit;
  }
  if (!ok && reportFailure) ReportCpfError(failure, raiseError);
  return ok;
}

}  // namespace base
