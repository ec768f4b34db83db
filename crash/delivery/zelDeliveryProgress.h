// The progress the delivery channels report: weighted areas, a position from 0 to 1000
// within the current area. The progress window implements it; NoDeliveryProgress() does
// nothing, for sends that show no window.
#pragma once
#include <string>

namespace zel {

class IDeliveryProgress {
 public:
  virtual ~IDeliveryProgress() = default;
  virtual void ClearAreas() {}
  virtual void AddArea(const std::string& title, int weight) { (void)title; (void)weight; }
  virtual void AreaDone() {}
  virtual void SetArea(int area) { (void)area; }
  virtual void SetPosition(int position) { (void)position; }
  virtual void Close() {}
};

IDeliveryProgress& NoDeliveryProgress();

// The titles of the progress areas of a send (the settings' progress texts).
struct DeliveryTexts {
  std::string prepAttMsg = "Prepare attachments...";
  std::string mxLookMsg = "Searching for mail server...";
  std::string connMsg = "Connecting to server...";
  std::string authMsg = "Authentication...";
  std::string sendMailMsg = "Sending mail...";
  std::string fieldMsg = "Setting fields...";
  std::string sendAttMsg = "Sending attachments...";
  std::string sendFinalMsg = "Finalizing...";
};

}  // namespace zel
