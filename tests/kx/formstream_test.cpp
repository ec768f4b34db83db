// The set's edit, combo box and date-time picker written to a form stream and read back:
// every stored property comes back, sub-objects (frame, picture) and lists included.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "DateTime.h"
#include "FormReader.h"
#include "FormWriter.h"
#include "Forms.h"
#include "Kxdbcomb.h"
#include "TypInfo.h"
#include "kxdbdatetimepicker.h"
#include "kxdbedit.h"

using namespace vcl;

namespace {

// Each pass takes the name before the first dot, moves to that sub-object and cuts the name off.
// For "Frame.FocusStyle" it returns the Frame object and leaves "FocusStyle" in path. A null
// sub-object ends the walk and is returned.
TObject* Reach(TObject* obj, std::string* path) {
  for (size_t dot; obj && (dot = path->find('.')) != std::string::npos; *path = path->substr(dot + 1))
    obj = GetObjectProp(obj, path->substr(0, dot));
  return obj;
}

// The path is a copy because Reach shortens it to the last name, the one to be set.
void SetPath(TObject* obj, std::string path, const Variant& v) { SetPropValue(Reach(obj, &path), path, v); }
Variant GetPath(TObject* obj, std::string path) { return GetPropValue(Reach(obj, &path), path); }

TEST(FormStream, TheSetsEditsComeBackFromTheirStream) {
  // The reader makes components from the class names in the stream, so the classes have to be
  // registered before anything is read.
  RegisterComponentClass<TForm>();
  RegisterComponentClass<kx::TkxDBEdit>();  // what the set's start-up registers
  RegisterComponentClass<kx::TkxDBComboBox>();
  RegisterComponentClass<kx::TkxDBDateTimePicker>();
  TComponent owner(nullptr);
  auto* form = Create<TForm>(&owner);
  form->SetName("Form1");
  auto* edit = Create<kx::TkxDBEdit>(form);
  edit->SetName("Edit1");
  edit->SetParent(form);
  auto* combo = Create<kx::TkxDBComboBox>(form);
  combo->SetName("Combo1");
  combo->SetParent(form);
  // The last item holds a byte above 127, to check that such characters survive the stream.
  combo->Items()->SetText("Norte\r\nSul\r\nLeste \xe9\r\n");
  auto* picker = Create<kx::TkxDBDateTimePicker>(form);
  picker->SetName("Picker1");
  picker->SetParent(form);
  // The frame values all differ from a new frame's defaults, so a property that was not restored
  // would show. The picker's limits stand before its date, which lies between them; the dates
  // before 1900 are negative day numbers.
  const struct {
    TComponent* component;
    const char* path;
    Variant value;
  } values[] = {
      {edit, "Frame.Enabled", true},
      {edit, "Frame.FocusBorders", 0b0101},
      {edit, "Frame.FocusStyle", 2},
      {edit, "Frame.NonFocusTextOffsetX", 3},
      {edit, "Picture.PictureMask", "###-####"},
      {edit, "Picture.AutoFill", true},
      {edit, "MaxLength", 12},
      {combo, "Frame.NonFocusStyle", 1},
      {picker, "MinDate", static_cast<double>(EncodeDate(1850, 1, 2))},
      {picker, "MaxDate", static_cast<double>(EncodeDate(2199, 12, 31))},
      {picker, "Date", static_cast<double>(EncodeDate(1890, 7, 14))},
      {picker, "Epoch", 1940},
  };
  for (const auto& v : values) SetPath(v.component, v.path, v.value);

  const std::string bytes = WriteComponentStream(form);
  // A second owner keeps the copy, also named Form1, from clashing with the original.
  TComponent other(nullptr);
  auto* back = dynamic_cast<TForm*>(ReadComponentStream(bytes, &other));
  ASSERT_NE(back, nullptr);
  for (const auto& v : values) {
    TComponent* got = back->FindComponent(v.component->Name());
    ASSERT_NE(got, nullptr) << v.component->Name();
    EXPECT_EQ(got->ClassName(), v.component->ClassName());
    EXPECT_EQ(GetPath(got, v.path).AsString(), GetPath(v.component, v.path).AsString())
        << v.component->Name() << "." << v.path;
    // Comparing with the table as well catches a setter that changed the value before it was
    // written, when original and copy would still agree.
    EXPECT_EQ(GetPath(got, v.path).AsString(), v.value.AsString()) << v.component->Name() << "." << v.path;
  }
  auto* combo2 = dynamic_cast<kx::TkxDBComboBox*>(back->FindComponent("Combo1"));
  EXPECT_EQ(combo2->Items()->Text(), combo->Items()->Text());
  // The parent must be the new form, not the one the stream was written from.
  EXPECT_EQ(dynamic_cast<TControl*>(combo2)->Parent(), back);
  // Every other stored property too: the copy writes the same stream.
  EXPECT_EQ(WriteComponentStream(back), bytes);
  back->Free();
  form->Free();
}

}  // namespace
