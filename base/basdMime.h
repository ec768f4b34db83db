// The mail message builder of the e-mail dispatcher: headers (RFC 5322, RFC 2047 words for
// 8-bit texts) and a multipart/related body with one text part in ISO-8859-1 (Windows-1252
// when the text needs it; quoted-printable) and base64 file parts. Every line of the result ends in CR LF.
// The message itself (TMimeMessage) is declared with the dispatcher, which holds one.
#pragma once
#include <string>
#include <vector>

#include "basdEmail.h"

namespace base {

// "ISO-8859-1", or "windows-1252" when the text holds one of the characters (the euro sign,
// typographic quotes and dashes) that only Windows-1252 has.
const char* MimeCharset(const std::string& text);
// Removes CR, LF and the other control characters (a tab becomes a blank) from a header value.
std::string CleanHeaderValue(const std::string& value);
// The text as RFC 2047 "Q" words in MimeCharset's set: each word at most 75 characters, the
// words folded so that no line passes 76; firstLineUsed: what the first line already holds.
std::string EncodeHeaderWords(const std::string& text, size_t firstLineUsed);
// A free-text header value as written after "Name: ": plain ASCII folded before blanks at 78
// characters, or encoded words when the text is 8-bit, holds "=?" (which readers would
// decode), has blanks at an end or a word too long for a line.
std::string HeaderText(const std::string& value, size_t firstLineUsed);
// Quoted-printable with CR LF line breaks and soft breaks at 76 characters.
std::string EncodeQuotedPrintable(const std::string& text);
// Base64 in lines of 76 characters, each ended by CR LF.
std::string EncodeBase64Lines(const std::string& data);
// The same, written at the end of out in one pass.
void AppendBase64Lines(std::string& out, const std::string& data);
// "Sat, 12 Dec 2026 16:49:58 +0000" for the current time.
std::string MailDateNow();
// A new unique "<...@domain>".
std::string NewMessageId(const std::string& domain);

std::string BuildMimeMessage(const TMimeMessage& message);

}  // namespace base
