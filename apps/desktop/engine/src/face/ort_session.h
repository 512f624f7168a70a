#pragma once
// The only user of the inference runtime's C API.
//
// One process-wide runtime environment, made on first use and kept for the
// process's life, with its log records discarded. A Session is one model built
// from bytes in memory; it runs on the calling thread only (one intra-op
// thread), because the suggestion pass already runs one session per worker.
// A Session is used by one thread at a time. Failures carry the runtime's text.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane_cull_engine/result.h"

struct OrtSession;
struct OrtValue;

namespace quorvane_cull_engine::face::ort {

struct SessionDeleter {
  void operator()(OrtSession* session) const;
};
struct ValueDeleter {
  void operator()(OrtValue* value) const;
};
using ValuePtr = std::unique_ptr<OrtValue, ValueDeleter>;

/// The outputs of one run, looked up by name.
class Outputs {
 public:
  Outputs(std::vector<std::string> names, std::vector<ValuePtr> values);
  /// The named output's values in row-major order, as float32.
  quorvane::Result<std::vector<float>> floats(std::string_view name) const;

 private:
  std::vector<std::string> m_names;
  std::vector<ValuePtr> m_values;
};

class Session {
 public:
  /// Builds a session from an ONNX file's bytes.
  static quorvane::Result<Session> from_bytes(std::span<const uint8_t> model);

  const std::string& input_name() const { return m_input_name; }
  const std::string& output_name() const { return m_output_names.front(); }

  /// Runs the model on one float32 tensor under `input` and answers every output.
  quorvane::Result<Outputs> run(const std::string& input, std::span<const int64_t> shape,
                                std::span<float> data);

 private:
  Session(std::unique_ptr<OrtSession, SessionDeleter> session, std::string input_name,
          std::vector<std::string> output_names);

  std::unique_ptr<OrtSession, SessionDeleter> m_session;
  std::string m_input_name;
  std::vector<std::string> m_output_names;  // never empty
};

}  // namespace quorvane_cull_engine::face::ort
