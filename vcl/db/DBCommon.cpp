/*
 * Supplies the dataset model with its message texts, the names and state tests of its
 * enumerations, and the conversions between program values and native storage. A packed decimal is
 * built by DigitsToBcd from a run of digits without a point plus a count of decimal places;
 * DoubleToBcd and TextToBcd both reduce their input to that form. The way back runs through text,
 * as BcdToDouble parses what BcdToText writes. Dates and times become 32-bit integers, and errors
 * leave through DatabaseError, which throws.
 */
#include "DBCommon.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "zelDates.h"

namespace vcl {

namespace msg {
// A \x escape takes in every hex digit that follows it, so an accented byte must not be followed
// directly by 0-9 or a-f. The number and order of the %s marks must match the arguments at the
// call.
const char* const kFieldNotFound = "Campo '%s' n\xE3o encontrado";
const char* const kDataSetOpen = "N\xE3o \xE9 poss\xEDvel executar esta opera\xE7\xE3o em um conjunto de dados aberto";
const char* const kDataSetClosed = "N\xE3o \xE9 poss\xEDvel executar esta opera\xE7\xE3o em um conjunto de dados fechado";
const char* const kDataSetEmpty = "N\xE3o \xE9 poss\xEDvel executar esta opera\xE7\xE3o em um conjunto de dados vazio";
const char* const kNotEditing = "Conjunto de dados n\xE3o est\xE1 em modo de edi\xE7\xE3o ou inser\xE7\xE3o";
const char* const kDataSetReadOnly = "N\xE3o \xE9 poss\xEDvel modificar um conjunto de dados somente leitura";
const char* const kFieldReadOnly = "Campo '%s' n\xE3o pode ser modificado";
const char* const kFieldRequired = "Campo '%s' deve ter um valor";
const char* const kParamNotFound = "Par\xE2metro '%s' n\xE3o encontrado";
const char* const kRecordNotFound = "Registro n\xE3o encontrado";
const char* const kFieldTypeMismatch = "Tipo incompat\xEDvel para o campo '%s', esperado: %s, atual: %s";
const char* const kUnknownFieldType = "Campo '%s' \xE9 de um tipo desconhecido";
const char* const kDuplicateFieldName = "Nome de campo duplicado '%s'";
const char* const kFieldIndexError = "\xCDndice de campo fora dos limites";
const char* const kFieldAccessError = "N\xE3o \xE9 poss\xEDvel acessar o campo '%s' como tipo %s";
const char* const kInvalidIntegerValue = "'%s' n\xE3o \xE9 um valor inteiro v\xE1lido para o campo '%s'";
const char* const kInvalidFloatValue = "'%s' n\xE3o \xE9 um valor de ponto flutuante v\xE1lido para o campo '%s'";
const char* const kInvalidBoolValue = "'%s' n\xE3o \xE9 um valor l\xF3gico v\xE1lido para o campo '%s'";
// Takes four texts in this order: value, field, minimum, maximum, as TField::RangeError passes
// them.
const char* const kFieldRangeError =
    "%s n\xE3o \xE9 um valor v\xE1lido para o campo '%s'. O intervalo permitido \xE9 de %s a %s";
const char* const kCircularDataLink = "Refer\xEAncias circulares de liga\xE7\xE3o de dados n\xE3o s\xE3o permitidas";
const char* const kNoDataSet = "Campo '%s' n\xE3o tem conjunto de dados";
const char* const kBlobNotSupported = "Campos BLOB n\xE3o s\xE3o suportados por este conjunto de dados";
const char* const kNotBlobType = "%s n\xE3o \xE9 um tipo BLOB";
}  // namespace msg

// The table is indexed by the enum value, so its order must follow TFieldType; a value outside it
// gives "ftUnknown".
std::string FieldTypeName(TFieldType type) {
  static const char* const names[] = {
      "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
      "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
      "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
      "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
      "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd"};
  int i = static_cast<int>(type);
  return i >= 0 && i < static_cast<int>(sizeof names / sizeof names[0]) ? names[i] : "ftUnknown";
}

bool IsBlobType(TFieldType type) {
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftOraBlob: case ftOraClob:
      return true;
    default:
      return false;
  }
}

std::string DataSetStateName(TDataSetState state) {
  static const char* const names[] = {"dsInactive", "dsBrowse",   "dsEdit",      "dsInsert",   "dsSetKey",
                                      "dsCalcFields", "dsFilter", "dsNewValue",  "dsOldValue", "dsCurValue",
                                      "dsBlockRead", "dsInternalCalc", "dsOpening"};
  int i = static_cast<int>(state);
  return i >= 0 && i < static_cast<int>(sizeof names / sizeof names[0]) ? names[i] : "?";
}

bool IsEditMode(TDataSetState s) { return s == dsEdit || s == dsInsert || s == dsSetKey; }

// dsOldValue and dsCurValue are left out, so TField::SetData refuses to write in those states.
bool IsWriteMode(TDataSetState s) {
  return s == dsEdit || s == dsInsert || s == dsSetKey || s == dsCalcFields || s == dsFilter || s == dsNewValue ||
         s == dsInternalCalc;
}

// ----- packed decimals -----

namespace {

// The last places digits are the decimals: "001250" with 2 places loses two zeros and is packed as
// 1250 (12.50), while "0050" stops at "050" to keep the zero before the point.
TBcd DigitsToBcd(const std::string& digits, bool negative, int places) {
  TBcd b;
  std::string d = digits;
  // drop leading zeros of the integer part, keep at least one digit before the places
  size_t lead = 0;
  while (lead + 1 < d.size() && d[lead] == '0' && static_cast<int>(d.size() - lead) > places + 1) ++lead;
  d.erase(0, lead);
  // Fraction has 32 bytes of two digits each, so the loop below must not go past 64.
  if (d.size() > 64) d.resize(64);
  b.Precision = static_cast<uint8_t>(d.size());
  // A value whose digits are all zero gets no sign bit: -0.001 at 2 places packs as 0.00, not
  // -0.00.
  bool zero = d.find_first_not_of('0') == std::string::npos;
  b.SignSpecialPlaces = static_cast<uint8_t>((negative && !zero ? 0x80 : 0) | (places & 0x3F));
  for (size_t i = 0; i < d.size(); ++i) {
    uint8_t nib = static_cast<uint8_t>(d[i] - '0');
    // The even digit assigns the whole byte and the odd one is ORed into its low half, so the
    // digits must be handled in order: 1250 becomes 0x12 0x50.
    if (i % 2 == 0) b.Fraction[i / 2] = static_cast<uint8_t>(nib << 4);
    else b.Fraction[i / 2] |= nib;
  }
  return b;
}

}  // namespace

// Rounds the magnitude as text and keeps just the digits, whatever the decimal point: 12.5 at 2
// places gives "12.50", then 1250 with Precision 4. The buffer holds the 309 integer digits a
// double can have plus 30 decimals.
TBcd DoubleToBcd(double value, int precision, int places) {
  if (places < 0) places = 0;
  if (places > 30) places = 30;
  char buf[512];
  snprintf(buf, sizeof buf, "%.*f", places, std::fabs(value));
  std::string s = buf, digits;
  for (char c : s)
    if (c >= '0' && c <= '9') digits += c;
  (void)precision;
  return DigitsToBcd(digits, value < 0, places);
}

std::string BcdToText(const TBcd& b) {
  std::string digits;
  for (int i = 0; i < b.Precision && i < 64; ++i) {
    uint8_t byte = b.Fraction[i / 2];
    digits += static_cast<char>('0' + (i % 2 == 0 ? byte >> 4 : byte & 0x0F));
  }
  // Pads until one digit stands before the point: the digit 5 with 2 places becomes "005" and then
  // "0.05".
  int places = b.SignSpecialPlaces & 0x3F;
  while (static_cast<int>(digits.size()) <= places) digits = "0" + digits;
  std::string r = digits.substr(0, digits.size() - places);
  if (places > 0) r += "." + digits.substr(digits.size() - places);
  if (b.SignSpecialPlaces & 0x80) r = "-" + r;
  return r;
}

double BcdToDouble(const TBcd& b) { return std::strtod(BcdToText(b).c_str(), nullptr); }

// Accepts a sign, digits and one separator, but no exponent or thousands mark. bcd is written only
// on success; ",5" with a comma separator gives the digit 5 and 1 place.
bool TextToBcd(const std::string& text, TBcd& bcd) {
  std::string t = Trim(text);
  bool neg = false;
  size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  std::string digits;
  int places = 0;
  bool dot = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      if (dot) ++places;
    } else if ((c == '.' || c == FormatSettings().DecimalSeparator) && !dot) {
      dot = true;
    } else {
      return false;
    }
  }
  // The places share a byte with the sign and have six bits, hence the limit of 63. Blank text or
  // a lone sign has no digits and fails.
  if (digits.empty() || places > 63) return false;
  bcd = DigitsToBcd(digits, neg, places);
  return true;
}

// ----- native dates -----

int32_t DateTimeToNativeDate(TDateTime dt) { return static_cast<int32_t>(DateOf(dt)) + zel::kDateDelta; }

// Rounds to the nearest millisecond instead of cutting, since a fraction of a day is seldom exact
// in binary; 0.5 gives 43200000.
int32_t DateTimeToNativeTime(TDateTime dt) { return static_cast<int32_t>(std::llround(TimeOf(dt) * 86400000.0)); }

TDateTime NativeDateToDateTime(int32_t date) { return static_cast<double>(date - zel::kDateDelta); }

TDateTime NativeTimeToDateTime(int32_t time) { return time / 86400000.0; }

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

// The format must hold exactly one %s, which receives arg.
void DatabaseErrorFmt(const char* format, const std::string& arg, const TComponent* component) {
  DatabaseError(Fmt(format, arg.c_str()), component);
}

}  // namespace vcl
