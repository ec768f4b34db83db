// The base library's own exception class, raised by its validations and its mail sender.
#pragma once
#include <string>

#include "SysUtils.h"

namespace base {

class VtxException : public vcl::Exception {
  VCL_CLASS(VtxException, vcl::Exception)

 public:
  explicit VtxException(const std::string& message) : vcl::Exception(message) {}
  ~VtxException() override { HandlingEnds(); }
};

}  // namespace base
