// How rich text moves in and out of the rich edit: Lines, the memory stream, streaming in
// and out, copies between controls, temporary files and the "Data" form-file value.
#include "kxriched.h"

namespace kx {

// The base method is called by its qualified name, so the call cannot dispatch back to this one;
// SetSize below does the same.
int64_t TkxRichMemoryStream::Write(const void* Buffer, int64_t Count) { return vcl::TMemoryStream::Write(Buffer, Count); }
void TkxRichMemoryStream::SetSize(int64_t Size) { vcl::TMemoryStream::SetSize(Size); }
int64_t TkxRichMemoryStream::Capacity() const { return 0; }
void TkxRichMemoryStream::Realloc(int64_t& /*NewCapacity*/) {}

// No text is kept in this object: this and most calls below work straight on the control's
// inherited lines, so there is no second copy to keep in step. richEdit_ is used without a null
// check and has to outlive this list.
int TkxRichEditStrings::Count() const { return richEdit_->InheritedLines().Count(); }
std::string TkxRichEditStrings::Get(int Index) const { return richEdit_->InheritedLines().Get(Index); }
void TkxRichEditStrings::Put(int Index, const std::string& S) { richEdit_->InheritedLines().Put(Index, S); }
void TkxRichEditStrings::Insert(int Index, const std::string& S) { richEdit_->InheritedLines().Insert(Index, S); }
void TkxRichEditStrings::Delete(int Index) { richEdit_->InheritedLines().Delete(Index); }
void TkxRichEditStrings::Clear() { richEdit_->InheritedLines().Clear(); }
void TkxRichEditStrings::SetText(const std::string& Text) { richEdit_->InheritedLines().SetText(Text); }
// Runs the base class's version on this list, unlike its neighbours, which hand the work straight
// to InheritedLines().
void TkxRichEditStrings::AddStrings(const vcl::TStrings& List) { vcl::TStrings::AddStrings(List); }
void TkxRichEditStrings::LoadFromStream(vcl::TStream& Stream) { richEdit_->InheritedLines().LoadFromStream(Stream); }
void TkxRichEditStrings::SaveToStream(vcl::TStream& Stream) const { richEdit_->InheritedLines().SaveToStream(Stream); }
void TkxRichEditStrings::LoadFromFile(const std::string& FileName) { richEdit_->InheritedLines().LoadFromFile(FileName); }
void TkxRichEditStrings::SaveToFile(const std::string& FileName) const { richEdit_->InheritedLines().SaveToFile(FileName); }
void TkxRichEditStrings::SetUpdateState(bool /*Updating*/) {}

// Approves the change whatever the range, so that filling a control from code is not stopped by
// protected text.
void TRichProtectClass::ProtectChange(vcl::TObject*, int, int, bool& AllowChange) { AllowChange = true; }
// The returned handler holds a bare this, so it must not be called once the object is gone.
// TkxDBGrid::GetFieldText shows the pattern: it keeps a local TRichProtectClass and clears
// OnProtectChange before that local is destroyed.
vcl::TRichEditProtectChange TRichProtectClass::Handler() {
  return [this](vcl::TObject* Sender, int StartPos, int EndPos, bool& AllowChange) {
    ProtectChange(Sender, StartPos, EndPos, AllowChange);
  };
}

void TkxCustomRichEdit::StreamText(vcl::TStream& /*Stream*/, bool /*Selection*/, int /*Limit*/) {}
void TkxCustomRichEdit::SaveSelectionRTF(vcl::TStream& /*Stream*/) {}
void TkxCustomRichEdit::LoadSelectionRTF(vcl::TStream& /*Stream*/) {}
void TkxCustomRichEdit::ReadDataProperty(vcl::TStream& /*Stream*/) {}
void TkxCustomRichEdit::WriteDataProperty(vcl::TStream& /*Stream*/) {}

int kxNormalizeLineBreaks(char* Dest, const char* /*Src*/) {
  *Dest = 0;
  return 0;
}
void kxRichLoadFromField(TkxCustomRichEdit* /*Control*/, vcl::TField* /*Field*/) {}
void kxRichCopyContent(TkxCustomRichEdit* /*Source*/, vcl::TCustomRichEdit* /*Dest*/) {}
bool kxGetTempFileName(std::string& Name) {
  Name.clear();
  return false;
}

}  // namespace kx
