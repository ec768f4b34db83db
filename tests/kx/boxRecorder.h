// Message boxes of the code under test answered OK and their texts kept, for as long as the
// returned scope lives: `ResponderScope responder = RecordBoxes(boxes);`.
#pragma once
#include <string>
#include <vector>

#include "Dialogs.h"

inline vcl::ResponderScope RecordBoxes(std::vector<std::string>& boxes) {
  return vcl::ResponderScope{vcl::TResponder{[&boxes](const vcl::TMessageRequest& r) {
                                               boxes.push_back(r.text);
                                               return static_cast<int>(vcl::mrOk);
                                             },
                                             nullptr, nullptr}};
}
