// Small helpers shared by the test programs.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// Environment variables set by ctest (empty when unset).
std::string Env(const char* name);
// The seed of a random test: ZEL_TEST_SEED replays one; printed to standard error (and
// flushed) before the run starts, so that it survives a crash.
uint32_t TestSeed();
// Hands use every cut of bytes (each prefix shorter than the whole), then `bent` copies with
// three bytes changed at random from TestSeed.
void ForEachCutAndBentCopy(const std::string& bytes, int bent, const std::function<void(const std::string&)>& use);
// What a wait does with the waiting thread's window messages: dispatches them (so that the
// thread's windows keep answering while it waits), or leaves them queued (a thread that must
// look busy or frozen to the code under test).
enum class Messages { Pump, Leave };
// Waits until the condition holds, at most limitMs; true when it held. The condition is
// checked at once and then every pollMs (and after each batch of messages); a condition that
// is costly to check (one that reads the screen) may ask for a longer pause.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs = 5000,
               Messages messages = Messages::Pump, DWORD pollMs = 10);
// Dispatches the thread's messages for ms milliseconds (lets a window draw or a key through).
void PumpFor(DWORD ms);
// Waits until the thread of the window has taken every message posted to it before the call
// (a mark posted behind them comes out of its queue) and no visible window of the tree waits
// for a paint, at most limitMs; false when that did not come or the window is gone. The
// window's thread may be this one: the wait dispatches its messages.
bool WaitSettled(HWND window, DWORD limitMs = 5000);
// Brings the top-level window to the front and waits until it is the foreground window, the
// keyboard focus of its thread is inside it (so keys sent with SendInput reach it) and its
// thread has settled, at most limitMs for each.
bool WaitInFront(HWND window, DWORD limitMs = 5000);
// Waits until the thread of the window has taken the keys and clicks sent with SendInput so
// far (a key that nothing uses, sent behind them, came out of its queue) and has settled, at
// most limitMs for each; true also when the window went away meanwhile (the input closed it).
bool WaitInputTaken(HWND window, DWORD limitMs = 5000);

// Sends the input with SendInput and waits until the thread it goes to (the foreground
// window's for keys and the wheel, the pointed window's for the mouse) has taken the last of
// it out of its queue (also when a menu's, dialog's or capture loop takes it) and then has
// settled, at most limitMs for each; false when that did not come. Nothing is sent besides
// the input: what was taken is seen by a message hook on that thread. With cursorFirst the
// pointer is put there (SetCursorPos) before the input is sent. Calls may nest (input sent
// from inside a modal loop that earlier input opened); the test's thread makes them.
bool SendInputTaken(const INPUT* input, UINT count, DWORD limitMs = 5000, const POINT* cursorFirst = nullptr);

// The folder of the running test program (with trailing "\").
std::string ProgramFolder();
// A new empty folder under the temp directory, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& path() const { return path_; }  // with trailing "\"
 private:
  std::string path_;
};
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// Sets the first day of the week of the user's locale (0 = Monday ... 6 = Sunday, as
// LOCALE_IFIRSTDAYOFWEEK counts) for a scope, and puts the user's setting back at its end.
class UserFirstDayOfWeekScope {
 public:
  explicit UserFirstDayOfWeekScope(int day);
  ~UserFirstDayOfWeekScope();
  UserFirstDayOfWeekScope(const UserFirstDayOfWeekScope&) = delete;
  UserFirstDayOfWeekScope& operator=(const UserFirstDayOfWeekScope&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string saved_;  // the user's own value; empty when the locale's default stood
  bool ok_ = false;
};

// Runs a command line, waits up to timeoutMs; returns the exit code or -1.
int RunProcess(const std::string& commandLine, std::string* output = nullptr, DWORD timeoutMs = 60000);

// Runs f on a new thread whose stack reserves stackBytes (as a host's thread would have) and
// waits up to timeoutMs for it to end; false when it did not end in time or f threw.
bool RunOnThread(const std::function<void()>& f, SIZE_T stackBytes, DWORD timeoutMs = 60000);

// Presses the keys in order and lets them go in reverse order, through SendInput (so they
// reach the foreground window).
void PressKeys(std::initializer_list<WORD> down);

// The visible top-level window of the given class that the thread made, waiting up to ms
// for it to appear; null when none did.
HWND FindThreadWindow(DWORD thread, const char* className, DWORD ms = 5000);

// Pictures of what a test drew, probed in memory and kept as PNG test artifacts.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  bool empty() const { return pixels.empty(); }
  uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
// A window as the screen shows it (its whole frame, or only its client area).
Picture CaptureWindow(HWND window, bool clientOnly = false);
// The top-left width x height pixels of a device context (a memory DC of a bitmap).
Picture CaptureDC(HDC dc, int width, int height);

// The folder of test artifacts: <build tree>/artifacts/ (made on first use).
std::string ArtifactFolder();
// Saves the picture as "<suite>.<test>[-tag].png" in the artifact folder (overwriting one
// of the same name); returns the file's path, empty on failure.
std::string SaveArtifactPng(const Picture& picture, const std::string& tag = std::string());
// CaptureWindow and SaveArtifactPng in one: the picture, kept.
Picture KeepWindowPicture(HWND window, const std::string& tag = std::string(), bool clientOnly = false);

}  // namespace testsupport
