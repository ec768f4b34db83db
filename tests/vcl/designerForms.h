// Forms as the designer writes them, read from the test program's resources into a form
// class of the test, and their parts found by name.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include "Components.h"
#include "FormReader.h"
#include "SysUtils.h"
#include "vclUnits.h"

namespace designertest {

// A new form of class F read from the resource; nullptr (and a failure) when the resource is
// missing or does not read.
template <class F>
F* ReadDesignerForm(const char* resource) {
  vcl::StartupUnits();
  vcl::RegisterComponentClass<F>();
  auto* form = vcl::Create<F>(nullptr);
  try {
    if (!vcl::ReadComponentResource(GetModuleHandleA(nullptr), resource, form)) {
      ADD_FAILURE() << "resource " << resource << " missing";
      form->Free();
      return nullptr;
    }
  } catch (const vcl::Exception& e) {
    ADD_FAILURE() << e.Message();
    form->Free();
    return nullptr;
  }
  return form;
}

// The form's component of that name and class (a failure when there is none).
template <class T>
T* Part(vcl::TComponent* form, const char* name) {
  auto* c = dynamic_cast<T*>(form->FindComponent(name));
  EXPECT_NE(nullptr, c) << name;
  return c;
}

}  // namespace designertest
