// Types, texts and error helpers shared by the dataset model (fields, parameters,
// datasets, data links).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Components.h"
#include "Variants.h"

namespace vcl {

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,
  ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,
  ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet,
  ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd
};
// "ftString", ... (messages and dumps).
std::string FieldTypeName(TFieldType type);
bool IsBlobType(TFieldType type);

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue, dsCurValue,
  dsBlockRead, dsInternalCalc, dsOpening
};
std::string DataSetStateName(TDataSetState state);
// Edit states: dsEdit, dsInsert, dsSetKey.
bool IsEditMode(TDataSetState state);
// States in which field values may be written.
bool IsWriteMode(TDataSetState state);

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord, deUpdateState,
  deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl, deParentScroll, deConnectChange,
  deReconcileError, deDisabledStateChange
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeFlag : unsigned { rmExact = 1, rmCenter = 2 };
using TResyncMode = unsigned;
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;
enum TFilterOption : unsigned { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = unsigned;
enum TDataAction { daFail, daAbort, daRetry };
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TUpdateMode { upWhereAll, upWhereChanged, upWhereKeyOnly };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TProviderFlag : unsigned { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };

// A bookmark is a value: the bytes the dataset gave for a record (empty: none).
using TBookmark = std::string;
using TRecordBuffer = char*;

// Packed decimal as the engine keeps it: precision, sign bit (0x80) and decimal places
// (low 6 bits), then two digits per byte, most significant first.
struct TBcd {
  uint8_t Precision = 0;
  uint8_t SignSpecialPlaces = 0;
  uint8_t Fraction[32] = {};
};
static_assert(sizeof(TBcd) == 34, "packed decimal layout");
TBcd DoubleToBcd(double value, int precision = 32, int places = 4);
double BcdToDouble(const TBcd& bcd);
// Digits of the decimal text with "." as separator ("-12.50").
std::string BcdToText(const TBcd& bcd);
bool TextToBcd(const std::string& text, TBcd& bcd);  // "." or the decimal separator

// Native field data: Date = int32 days since 0001-01-01 counted from 1 (TDateTime days +
// zel::kDateDelta); Time = int32 milliseconds since midnight; DateTime = double TDateTime.
int32_t DateTimeToNativeDate(TDateTime dt);
int32_t DateTimeToNativeTime(TDateTime dt);
TDateTime NativeDateToDateTime(int32_t date);
TDateTime NativeTimeToDateTime(int32_t time);

// Raises EDatabaseError; with a named component the text is "Name: message".
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const char* format, const std::string& arg, const TComponent* component = nullptr);

// Texts of the dataset model.
namespace msg {
extern const char* const kFieldNotFound;        // "Campo '%s' não encontrado"
extern const char* const kDataSetOpen;          // "Não é possível executar esta operação em um conjunto de dados aberto"
extern const char* const kDataSetClosed;        // "... em um conjunto de dados fechado"
extern const char* const kDataSetEmpty;         // "... em um conjunto de dados vazio"
extern const char* const kNotEditing;           // "Conjunto de dados não está em modo de edição ou inserção"
extern const char* const kDataSetReadOnly;      // "Não é possível modificar um conjunto de dados somente leitura"
extern const char* const kFieldReadOnly;        // "Campo '%s' não pode ser modificado"
extern const char* const kFieldRequired;        // "Campo '%s' deve ter um valor"
extern const char* const kParamNotFound;        // "Parâmetro '%s' não encontrado"
extern const char* const kRecordNotFound;       // "Registro não encontrado"
extern const char* const kFieldTypeMismatch;    // "Tipo incompatível para o campo '%s', esperado: %s, atual: %s"
extern const char* const kUnknownFieldType;     // "Campo '%s' é de um tipo desconhecido"
extern const char* const kDuplicateFieldName;   // "Nome de campo duplicado '%s'"
extern const char* const kFieldIndexError;      // "Índice de campo fora dos limites"
extern const char* const kFieldAccessError;     // "Não é possível acessar o campo '%s' como tipo %s"
extern const char* const kInvalidIntegerValue;  // "'%s' não é um valor inteiro válido para o campo '%s'"
extern const char* const kInvalidFloatValue;    // "'%s' não é um valor de ponto flutuante válido para o campo '%s'"
extern const char* const kInvalidBoolValue;     // "'%s' não é um valor lógico válido para o campo '%s'"
extern const char* const kFieldRangeError;      // "%s não é um valor válido para o campo '%s'. O intervalo permitido é de %s a %s"
extern const char* const kCircularDataLink;     // "Referências circulares de ligação de dados não são permitidas"
extern const char* const kNoDataSet;            // "Campo '%s' não tem conjunto de dados"
extern const char* const kBlobNotSupported;     // "Campos BLOB não são suportados por este conjunto de dados"
extern const char* const kNotBlobType;         // "%s não é um tipo BLOB"
}  // namespace msg

}  // namespace vcl
