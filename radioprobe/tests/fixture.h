// The main dialog on the test's own thread, over a recording RIL proxy, with
// the clock run by hand and the parameter prompt answered from a list.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <host/clock.h>
#include <host/screen.h>
#include <host/testing.h>
#include <host/window.h>

#include "probe_dlg.h"

namespace radioprobe::testing {

// One call that reached the proxy: its function and its arguments as bytes
// (numbers as 32-bit words, texts as they were passed, records whole).
struct ProxyCall {
  std::string function;
  std::vector<DWORD> numbers;
  std::vector<std::string> texts;
  std::vector<BYTE> record;
};

// The recording proxy's log and its answers.
struct ProxyRecorder {
  std::vector<ProxyCall> calls;
  HRESULT nextId = 1;              // the command id the next asynchronous call returns
  HRESULT forcedResult = 0;        // when non-zero, every call returns it
  DWORD radioPresence = 1;
  HANDLE serialPort = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234));
  RILRESULTCALLBACK resultCallback = nullptr;
  RILNOTIFYCALLBACK notifyCallback = nullptr;
};
ProxyRecorder& Recorder();
// A RilApi whose every function records its call in Recorder().
const RilApi& RecordingApi();

// Answers the prompts in order; past the list, Cancel.
class ScriptedPrompt : public IParamPrompt {
 public:
  bool Ask(const char16_t* label, std::u16string* value) override;
  std::deque<std::u16string> answers;  // an answer "<cancel>" cancels
  std::vector<std::u16string> labels;  // every label shown
  // Runs while the prompt is open, as the user takes their time (a modal
  // prompt's loop goes on delivering the program's messages meanwhile).
  std::function<void()> whileOpen;
  int open = 0;     // prompts open now
  int mostOpen = 0;  // the most that were open at once
};

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs what waits for this thread (sent and posted messages, due timers).
  void Pump() { host::window::PumpMessages(); }
  // Moves the clock on by `ms` and runs the timers that fell due.
  void Advance(uint64_t ms);
  // One engine tick.
  void Tick() { Advance(kStepPeriodMs); }
  void Click(int id);
  // Runs the script text (without version tag) as a loaded script.
  void LoadScript(const std::u16string& fileText);
  std::vector<std::u16string> OutputTexts();  // output lines without time stamps and tags
  std::vector<std::u16string> OutputLines();  // whole lines
  std::vector<std::u16string> StatusLines();
  std::vector<std::u16string> MessageBoxTexts();
  std::u16string GroupCaption();
  std::u16string ButtonText(int id);
  bool Enabled(int id);
  void Initialize();  // executes RIL_Initialize through a prompt

  host::testing::ManualClock m_clock;
  ScriptedPrompt m_prompt;
  std::unique_ptr<CRadioProbeDlg> m_dlg;
  HWND m_hwnd = nullptr;
};

}  // namespace radioprobe::testing
