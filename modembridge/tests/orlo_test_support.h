// Shared by the binding and forwarding tests: every forwarding method of
// CVekOrloDll as one table (generated from the same lists as the class and the
// simulated module), distinct arguments for any parameter list, and folders
// that put a variant of the simulated module in place of "OrloApi.dll".
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "host/module.h"
#include "host/orloapi.h"
#include "vekorlodll.h"

namespace orlotest {

// Distinct, recognisable arguments for a call, and what the module must log.
class ArgFactory {
 public:
  static constexpr size_t kBufferSize = 8192;  // room for the largest record

  template <typename T>
  T Make() {
    const size_t i = m_bits.size();
    T value{};
    std::vector<uint8_t> input;
    if constexpr (std::is_pointer_v<T>) {
      using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;
      if constexpr (std::is_function_v<Pointee>) {
        // A callback that is never called (the module's answer is forced).
        value = reinterpret_cast<T>(uintptr_t{0x7F0000} + 0x100 * (i + 1));
      } else {
        std::vector<uint8_t>& buffer = m_buffers.emplace_back(kBufferSize, static_cast<uint8_t>(0x30 + i));
        value = reinterpret_cast<T>(buffer.data());
        if constexpr (!std::is_same_v<Pointee, char> && !std::is_void_v<Pointee>)
          input.assign(buffer.begin(), buffer.begin() + sizeof(Pointee));
      }
    } else if constexpr (sizeof(T) == 1) {
      value = static_cast<T>(0x81 + 19 * i);
    } else if constexpr (sizeof(T) == 2) {
      value = static_cast<T>(0xA100 + 19 * i);
    } else if constexpr (sizeof(T) == 4) {
      value = static_cast<T>(0xA5000000u + 19 * i);
    } else {
      value = static_cast<T>(0x8070605040302000ull + 19 * i);
    }
    m_bits.push_back(host::orloapi::ArgBits(value));
    m_inputs.push_back(std::move(input));
    return value;
  }

  const std::vector<uint64_t>& Bits() const { return m_bits; }
  const std::vector<std::vector<uint8_t>>& Inputs() const { return m_inputs; }

 private:
  std::vector<std::vector<uint8_t>> m_buffers;
  std::vector<uint64_t> m_bits;
  std::vector<std::vector<uint8_t>> m_inputs;
};

template <typename... P>
ULONG InvokeMember(CVekOrloDll& dll, ULONG (CVekOrloDll::*method)(P...), ArgFactory& factory) {
  std::tuple<P...> args{factory.Make<P>()...};  // braced: made left to right
  return std::apply([&](P... a) { return (dll.*method)(a...); }, args);
}

template <typename... P>
ULONG InvokeStatic(ULONG (*method)(P...), ArgFactory& factory) {
  std::tuple<P...> args{factory.Make<P>()...};
  return std::apply([&](P... a) { return method(a...); }, args);
}

// One forwarding method: its name, the OrloApi function it must reach, and a
// call of it with arguments from the factory.
struct ForwarderCase {
  const char* method;
  const char* orloFunction;
  bool isStatic;
  ULONG (*invoke)(CVekOrloDll& dll, ArgFactory& factory);
};

inline const std::vector<ForwarderCase>& ForwarderCases() {
  static const std::vector<ForwarderCase> cases = {
#define ORLOTEST_MEMBER_CASE_(Method, Orlo, Params, Log)                                               \
  {#Method, #Orlo, false,                                                                              \
   [](CVekOrloDll& dll, ArgFactory& factory) { return InvokeMember(dll, &CVekOrloDll::Method, factory); }},
      VEK_FORWARDERS(ORLOTEST_MEMBER_CASE_)
#undef ORLOTEST_MEMBER_CASE_
#define ORLOTEST_STATIC_CASE_(Method, Orlo, Member, Params, Log) \
  {#Method, #Orlo, true, [](CVekOrloDll&, ArgFactory& factory) { return InvokeStatic(&CVekOrloDll::Method, factory); }},
          ORLO_REGISTRATION_FUNCTIONS(ORLOTEST_STATIC_CASE_)
#undef ORLOTEST_STATIC_CASE_
  };
  return cases;
}

// Whether every pointer member (and, with statics, every static) is empty / set.
inline std::vector<std::string> SetMembers(const CVekOrloDll& dll) {
  std::vector<std::string> set;
#define ORLOTEST_MEMBER_(Orlo, Member, Params) \
  if (dll.Member != nullptr) set.push_back(#Member);
  ORLO_BOUND_FUNCTIONS(ORLOTEST_MEMBER_)
#undef ORLOTEST_MEMBER_
  return set;
}
inline std::vector<std::string> SetStatics() {
  std::vector<std::string> set;
#define ORLOTEST_STATIC_(Method, Orlo, Member, Params, Log) \
  if (CVekOrloDll::Member != nullptr) set.push_back(#Member);
  ORLO_REGISTRATION_FUNCTIONS(ORLOTEST_STATIC_)
#undef ORLOTEST_STATIC_
  return set;
}

// Exposes the protected Cleanup.
class TestableOrloDll : public CVekOrloDll {
 public:
  using CVekOrloDll::Cleanup;
};

// A folder of its own in which "OrloApi.so" is a copy of one of the built
// variants of the simulated module; the loader looks there while the object lives.
class VariantFolder {
 public:
  explicit VariantFolder(const std::string& variant) {
    const std::string builtFolder = host::loader::ModuleFolder();
    std::string pattern = (std::filesystem::temp_directory_path() / "orloapi-variant-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    EXPECT_FALSE(m_path.empty());
    if (!variant.empty()) {
      std::error_code ec;
      // A copy: the loader follows no link that leaves the folder.
      std::filesystem::copy_file(builtFolder + "/" + variant + ".so", m_path + "/OrloApi.so", ec);
      EXPECT_FALSE(ec) << ec.message();
    }
    host::loader::SetModuleFolder(m_path);
  }
  ~VariantFolder() {
    host::loader::SetModuleFolder("");
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  VariantFolder(const VariantFolder&) = delete;
  VariantFolder& operator=(const VariantFolder&) = delete;

 private:
  std::string m_path;
};

// References the loader holds on the module loaded as "OrloApi" (0 when none).
inline unsigned OrloApiReferences() {
  const HMODULE module = GetModuleHandleW(u"OrloApi");
  return module != nullptr ? host::loader::ModuleReferenceCount(module) : 0;
}

}  // namespace orlotest
