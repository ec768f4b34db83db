// How rich text moves in and out of the rich edit: Lines, the memory stream, streaming in
// and out, copies between controls, temporary files and the "Data" form-file value.
#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "Dialogs.h"
#include "Forms.h"
#include "kxriched.h"
#include "zelScoped.h"

namespace kx {

namespace {

// The memory stream grows in steps of this many bytes.
constexpr int64_t kRichStreamStep = 0x20000;
// EM_GETLINE's buffer, in characters.
constexpr int kLineBufferChars = 4096;

// 0: as much as the window's block allows.
int g_converterChunkSize = 0;

LRESULT Send(TkxCustomRichEdit* Control, UINT Msg, WPARAM W = 0, LPARAM L = 0) {
  return SendMessageA(Control->Handle(), Msg, W, L);
}

// A value of the control put back when the scope ends.
class LoadingScope {
 public:
  explicit LoadingScope(TkxCustomRichEdit* Control) : control_(Control), saved_(Control->LoadingContent()) {
    control_->SetLoadingContent(true);
  }
  ~LoadingScope() { control_->SetLoadingContent(saved_); }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  TkxCustomRichEdit* control_;
  bool saved_;
};

// MaxLength one above its positive value while content loads (the window counts the end
// of the text against it).
class MaxLengthScope {
 public:
  MaxLengthScope(vcl::TCustomRichEdit* Control, bool Raise) : control_(Control), saved_(Control->MaxLength()) {
    raised_ = Raise && saved_ > 0;
    if (raised_) control_->SetMaxLength(saved_ + 1);
  }
  ~MaxLengthScope() {
    if (raised_) control_->SetMaxLength(saved_);
  }
  MaxLengthScope(const MaxLengthScope&) = delete;
  MaxLengthScope& operator=(const MaxLengthScope&) = delete;

 private:
  vcl::TCustomRichEdit* control_;
  int saved_;
  bool raised_ = false;
};

// What the stream callbacks share: the stream and the first exception it raised, which the
// callback keeps (nothing unwinds through the window) and the caller raises again.
struct StreamCookie {
  vcl::TStream* Stream;
  std::exception_ptr Error;
};

// Sends an EM_STREAMIN or EM_STREAMOUT; answers the window's error code. An exception of
// the stream is raised here, after the window let go.
DWORD StreamMessage(TkxCustomRichEdit* Control, UINT Msg, WPARAM Format, EDITSTREAMCALLBACK Callback,
                    StreamCookie& Cookie) {
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&Cookie);
  es.pfnCallback = Callback;
  Send(Control, Msg, Format, reinterpret_cast<LPARAM>(&es));
  if (Cookie.Error) std::rethrow_exception(Cookie.Error);
  return es.dwError;
}

// Writes each block the window hands out; empty blocks are skipped.
DWORD CALLBACK kxStreamWriteCallback(DWORD_PTR Cookie, LPBYTE Buffer, LONG Size, LONG* Written) {
  auto* c = reinterpret_cast<StreamCookie*>(Cookie);
  *Written = 0;
  if (Size < 1) return 0;
  try {
    c->Stream->WriteBuffer(Buffer, Size);
    *Written = Size;
    return 0;
  } catch (...) {
    c->Error = std::current_exception();
    return DWORD(E_FAIL);
  }
}

// Reads what is left of the stream, a block at a time; a short read fails.
DWORD CALLBACK kxStreamReadCallback(DWORD_PTR Cookie, LPBYTE Buffer, LONG Size, LONG* Read) {
  auto* c = reinterpret_cast<StreamCookie*>(Cookie);
  *Read = 0;
  try {
    int64_t left = c->Stream->Size() - c->Stream->Position();
    int64_t want = std::max<int64_t>(0, std::min<int64_t>(Size, left));
    int64_t got = want > 0 ? c->Stream->Read(Buffer, want) : 0;
    *Read = LONG(std::max<int64_t>(got, 0));
    return got == want ? 0 : DWORD(E_FAIL);
  } catch (...) {
    c->Error = std::current_exception();
    return DWORD(E_FAIL);
  }
}

// One stream-in through the converter: the source read in chunks, their line ends made
// CR LF, and with a chunk limit the loading stopped after that many steps.
struct ConverterRecord {
  vcl::TStream* Source;
  int Counter = 0;
  int Limit = 0;
  int ChunkSize = 0;
  // A CR that ended the last chunk: its LF, if any, starts the next one.
  bool CarriedCR = false;
  std::string In, Out;
};

// Closes the RTF group early: the text ends at the first "{" after the first "\pard",
// where a "}" goes. A chunk without both is left whole.
void CutAtGroup(std::string& Text) {
  size_t pard = Text.find("\\pard");
  if (pard == std::string::npos) return;
  size_t brace = Text.find('{', pard);
  if (brace == std::string::npos) return;
  Text.resize(brace);
  Text += '}';
}

DWORD CALLBACK kxConverterReadCallback(DWORD_PTR Cookie, LPBYTE Buffer, LONG Size, LONG* Read) {
  auto* r = reinterpret_cast<ConverterRecord*>(Cookie);
  *Read = 0;
  try {
    if (r->Limit > 0 && r->Counter >= r->Limit) return 0;
    // Every byte may become two: half the block is read.
    const int half = std::max<int>(1, Size / 2);
    std::string& in = r->In;
    in.clear();
    for (;;) {
      if (r->CarriedCR) {
        in.push_back('\r');
        r->CarriedCR = false;
      }
      int want = half - int(in.size());
      if (r->ChunkSize > 0) want = std::min(want, r->ChunkSize);
      if (want <= 0) break;
      size_t at = in.size();
      in.resize(at + size_t(want));
      int64_t got = r->Source->Read(&in[at], want);
      in.resize(at + size_t(std::max<int64_t>(got, 0)));
      if (got <= 0) break;  // the end: a carried CR goes out now
      if (in.back() == '\r') {
        in.pop_back();
        r->CarriedCR = true;
      }
      if (!in.empty()) break;
    }
    std::string& out = r->Out;
    out.resize(in.size() * 2);
    out.resize(size_t(kxNormalizeLineBreaks(out.empty() ? nullptr : &out[0], in.data(), int(in.size()))));
    if (r->Limit > 0) {
      ++r->Counter;
      if (r->Counter >= r->Limit) CutAtGroup(out);
    }
    size_t n = std::min(out.size(), size_t(std::max<LONG>(Size, 0)));
    if (n) std::memcpy(Buffer, out.data(), n);
    *Read = LONG(n);
    if (r->Limit > 0) ++r->Counter;
    return 0;
  } catch (...) {
    // A stream that cannot be read is an error of the load.
    return DWORD(E_FAIL);
  }
}

}  // namespace

// ---- TkxRichMemoryStream

int64_t TkxRichMemoryStream::Capacity() const { return capacity_; }

void TkxRichMemoryStream::Realloc(int64_t& NewCapacity) {
  if (NewCapacity > 0) {
    if (NewCapacity > INT64_MAX - kRichStreamStep) vcl::RaiseMemoryStreamError();
    NewCapacity = (NewCapacity + kRichStreamStep - 1) / kRichStreamStep * kRichStreamStep;
  } else {
    NewCapacity = 0;
  }
  if (NewCapacity == capacity_) return;
  if (NewCapacity == 0) {
    std::string().swap(data_);
    pos_ = 0;
    capacity_ = 0;
    return;
  }
  try {
    if (uint64_t(NewCapacity) > uint64_t(data_.max_size())) throw std::length_error("capacity");
    // A new block of exactly that size; the bytes that fit move into it.
    std::string grown;
    grown.reserve(size_t(NewCapacity));
    grown.assign(data_, 0, std::min(data_.size(), size_t(NewCapacity)));
    data_.swap(grown);
  } catch (const std::bad_alloc&) {
    vcl::RaiseMemoryStreamError();
  } catch (const std::length_error&) {
    vcl::RaiseMemoryStreamError();
  }
  capacity_ = NewCapacity;
}

int64_t TkxRichMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (pos_ > INT64_MAX - Count) vcl::RaiseMemoryStreamError();
  int64_t end = pos_ + Count;
  if (end > capacity_ || uint64_t(end) > uint64_t(data_.capacity())) {
    int64_t capacity = end;
    Realloc(capacity);
  }
  return vcl::TMemoryStream::Write(Buffer, Count);
}

void TkxRichMemoryStream::SetSize(int64_t Size) {
  int64_t capacity = std::max<int64_t>(Size, 0);
  Realloc(capacity);
  vcl::TMemoryStream::SetSize(Size);
}

// ---- TkxRichEditStrings

int TkxRichEditStrings::Count() const {
  int count = int(Send(richEdit_, EM_GETLINECOUNT));
  if (count > 0) {
    LRESULT start = Send(richEdit_, EM_LINEINDEX, WPARAM(count - 1));
    if (Send(richEdit_, EM_LINELENGTH, WPARAM(start)) == 0) --count;
  }
  return count;
}

std::string TkxRichEditStrings::Get(int Index) const {
  // The first word of the buffer gives its size in characters.
  char buffer[kLineBufferChars + 1] = {};
  *reinterpret_cast<WORD*>(buffer) = WORD(kLineBufferChars);
  LRESULT n = Send(richEdit_, EM_GETLINE, WPARAM(Index), reinterpret_cast<LPARAM>(buffer));
  std::string line(buffer, size_t(std::clamp<LRESULT>(n, 0, kLineBufferChars)));
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) line.resize(line.size() - 2);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void TkxRichEditStrings::Put(int Index, const std::string& S) {
  if (Index < 0) return;
  LRESULT start = Send(richEdit_, EM_LINEINDEX, WPARAM(Index));
  if (start == -1) return;
  CHARRANGE range{LONG(start), LONG(start + Send(richEdit_, EM_LINELENGTH, WPARAM(start)))};
  Send(richEdit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  Send(richEdit_, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(S.c_str()));
}

void TkxRichEditStrings::Insert(int Index, const std::string& S) {
  if (Index < 0) return;
  LRESULT pos = Send(richEdit_, EM_LINEINDEX, WPARAM(Index));
  std::string text = S + "\r\n";
  if (pos < 0) {
    // After the last line, behind a new line break; never after an empty last line.
    LRESULT last = Send(richEdit_, EM_LINEINDEX, WPARAM(Index - 1));
    if (last < 0) return;
    LRESULT length = Send(richEdit_, EM_LINELENGTH, WPARAM(last));
    if (length == 0) return;
    pos = last + length;
    text = "\r\n" + S;
  }
  CHARRANGE range{LONG(pos), LONG(pos)};
  Send(richEdit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
  Send(richEdit_, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void TkxRichEditStrings::Delete(int Index) { richEdit_->InheritedLines().Delete(Index); }

void TkxRichEditStrings::Clear() { richEdit_->Clear(); }

void TkxRichEditStrings::SetText(const std::string& Text) {
  // No change notifications while the lines go in one by one.
  LRESULT mask = Send(richEdit_, EM_GETEVENTMASK);
  Send(richEdit_, EM_SETEVENTMASK, 0, mask & ~LPARAM(ENM_CHANGE));
  zel::ZScopeExit restore([&] { Send(richEdit_, EM_SETEVENTMASK, 0, mask | ENM_CHANGE); });
  vcl::TStrings::SetText(Text);
}

void TkxRichEditStrings::AddStrings(const vcl::TStrings& List) {
  vcl::TControlNotifyEvent saved = richEdit_->OnSelectionChange;
  richEdit_->OnSelectionChange = nullptr;
  zel::ZScopeExit restore([&] { richEdit_->OnSelectionChange = saved; });
  vcl::TStrings::AddStrings(List);
}

void TkxRichEditStrings::LoadFromStream(vcl::TStream& Stream) { richEdit_->InheritedLines().LoadFromStream(Stream); }

void TkxRichEditStrings::SaveToStream(vcl::TStream& Stream) const { richEdit_->InheritedLines().SaveToStream(Stream); }

void TkxRichEditStrings::LoadFromFile(const std::string& FileName) {
  richEdit_->InheritedLines().LoadFromFile(FileName);
}

void TkxRichEditStrings::SaveToFile(const std::string& FileName) const {
  richEdit_->InheritedLines().SaveToFile(FileName);
}

void TkxRichEditStrings::SetUpdateState(bool Updating) {
  if (richEdit_->Showing()) Send(richEdit_, WM_SETREDRAW, !Updating);
  if (!Updating) {
    richEdit_->Invalidate();
    if (richEdit_->HandleAllocated()) UpdateWindow(richEdit_->Handle());
    richEdit_->Perform(vcl::CM_TEXTCHANGED, 0, 0);
  }
}

// ---- TRichProtectClass

void TRichProtectClass::ProtectChange(vcl::TObject*, int, int, bool& AllowChange) { AllowChange = true; }

vcl::TRichEditProtectChange TRichProtectClass::Handler() {
  return [this](vcl::TObject* Sender, int StartPos, int EndPos, bool& AllowChange) {
    ProtectChange(Sender, StartPos, EndPos, AllowChange);
  };
}

// ---- streaming operations of the control

void TkxCustomRichEdit::StreamText(vcl::TStream& Stream, bool Selection, int Limit) {
  const int64_t start = Stream.Position();
  const bool rtf = !PlainText();
  auto load = [&](int format) {
    ConverterRecord record;
    record.Source = &Stream;
    record.Limit = Limit;
    record.ChunkSize = g_converterChunkSize;
    EDITSTREAM es{};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&record);
    es.pfnCallback = kxConverterReadCallback;
    Send(this, EM_STREAMIN, WPARAM(format | (Selection ? SFF_SELECTION : 0)), reinterpret_cast<LPARAM>(&es));
    return es.dwError == 0;
  };
  if (load(rtf ? SF_RTF : SF_TEXT)) return;
  if (rtf) {
    // RTF the window refused is read again as text.
    Stream.SetPosition(start);
    if (load(SF_TEXT)) return;
  }
  throw vcl::EOutOfResources(vcl::kRichEditLoadFailed);
}

void TkxCustomRichEdit::SaveSelectionRTF(vcl::TStream& Stream) {
  StreamCookie cookie{&Stream, nullptr};
  StreamMessage(this, EM_STREAMOUT, SF_RTF | SFF_SELECTION, kxStreamWriteCallback, cookie);
}

void TkxCustomRichEdit::LoadSelectionRTF(vcl::TStream& Stream) {
  Stream.SetPosition(0);
  StreamCookie cookie{&Stream, nullptr};
  StreamMessage(this, EM_STREAMIN, SF_RTF | SFF_SELECTION, kxStreamReadCallback, cookie);
}

void TkxCustomRichEdit::ReadDataProperty(vcl::TStream& Stream) {
  int32_t length = 0;
  Stream.ReadBuffer(&length, sizeof length);
  // A length the stream does not hold is a bad stream: nothing is read past its end.
  if (length < 0 || length > Stream.Size() - Stream.Position()) vcl::RaiseReadError();
  // The content is RTF from here on, also after an empty value.
  SetPlainText(false);
  // An empty value brings no content: what Lines brought stays, and the form reading turns
  // it to RTF as for a file without the value (the window takes RTF in Lines as text).
  if (length == 0) return;
  TkxRichMemoryStream content;
  content.CopyFrom(Stream, length);
  content.SetPosition(0);
  InheritedLines().LoadFromStream(content);
  dataStreamed_ = true;
}

void TkxCustomRichEdit::WriteDataProperty(vcl::TStream& Stream) {
  TkxRichMemoryStream content;
  InheritedLines().SaveToStream(content);
  int32_t length = int32_t(content.Size());
  Stream.WriteBuffer(&length, sizeof length);
  Stream.WriteBuffer(content.Memory(), length);
}

// ---- functions

int kxNormalizeLineBreaks(char* Dest, const char* Src, int Length) {
  int n = 0;
  for (int i = 0; i < Length; ++i) {
    char c = Src[i];
    if (c == '\r' || c == '\n') {
      Dest[n++] = '\r';
      Dest[n++] = '\n';
      if (c == '\r' && i + 1 < Length && Src[i + 1] == '\n') ++i;
    } else {
      Dest[n++] = c;
    }
  }
  return n;
}

int kxNormalizeLineBreaks(char* Dest, const char* Src) {
  int n = kxNormalizeLineBreaks(Dest, Src, int(std::strlen(Src)));
  Dest[n] = '\0';
  return n;
}

int kxSetConverterChunkSize(int Bytes) {
  int previous = g_converterChunkSize;
  g_converterChunkSize = std::max(Bytes, 0);
  return previous;
}

void kxRichLoadFromField(TkxCustomRichEdit* Control, vcl::TField* Field) {
  LoadingScope loading(Control);
  MaxLengthScope limit(Control, true);
  TkxRichMemoryStream content;
  if (auto* blob = vcl::ObjectAs<vcl::TBlobField>(Field))
    blob->SaveToStream(content);
  else
    content.WriteString(Field->AsString());
  content.SetPosition(0);
  Control->InheritedLines().Clear();
  Control->InheritedLines().LoadFromStream(content);
}

void kxRichCopyContent(TkxCustomRichEdit* Source, vcl::TCustomRichEdit* Dest) {
  vcl::CursorScope hourglass(vcl::crHourGlass);
  LoadingScope loading(Source);
  vcl::TField* field = Source->GetField();
  if (field && !Source->IsLoaded()) {
    if (auto* dest = vcl::ObjectAs<TkxCustomRichEdit>(Dest)) {
      kxRichLoadFromField(dest, field);
      return;
    }
    kxRichLoadFromField(Source, field);
  }
  if (!Source->CopyThroughFile()) {
    TkxRichMemoryStream content;
    Source->InheritedLines().SaveToStream(content);
    content.SetPosition(0);
    MaxLengthScope limit(Dest, Source->MaxLength() > 0);
    Dest->Lines().LoadFromStream(content);
    return;
  }
  std::string name;
  if (!kxGetTempFileName(name)) {
    vcl::ShowMessage("Fail to create temporary file.");
    return;
  }
  zel::ZScopeExit remove([&] { DeleteFileA(name.c_str()); });
  Source->InheritedLines().SaveToFile(name);
  Dest->Lines().LoadFromFile(name);
}

bool kxGetTempFileName(std::string& Name) {
  Name.clear();
  char path[256];
  DWORD n = GetTempPathA(sizeof path, path);
  if (n == 0 || n >= sizeof path) return false;
  char name[MAX_PATH];
  if (!GetTempFileNameA(path, "_KX", 0, name)) return false;
  Name = name;
  return true;
}

}  // namespace kx
