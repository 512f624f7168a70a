/*
 * Wraps the inference runtime's C API so that callers see only owning types and error results.
 * Building a session first makes sure the shared environment exists, then sets the options, loads
 * the model and reads its input and output names. A run wraps the caller's floats as a tensor,
 * asks for every output and returns them beside their names, from which floats() copies one out.
 * Every status the runtime returns passes through take(), which releases it and yields its text.
 */
#include "face/ort_session.h"

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <mutex>

namespace quorvane_cull_engine::face::ort {
namespace {

// GetApi returns null when the runtime does not support the version compiled against.
// environment() checks for that, so it has to succeed before other code here uses the table.
const OrtApi* api() {
  static const OrtApi* const instance = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return instance;
}

// The system writes no log, so the runtime's records go nowhere.
void discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

// Takes ownership of a status and turns it into an error text (empty when ok).
std::string take(OrtStatus* status) {
  // The runtime reports success as a null status.
  if (status == nullptr) return {};
  // The text belongs to the status, so it is copied into a string before the release.
  std::string message = api()->GetErrorMessage(status);
  api()->ReleaseStatus(status);
  // Callers take an empty string as success, so a failure without text needs a substitute.
  return message.empty() ? std::string("inference runtime failure") : message;
}

struct OptionsDeleter {
  void operator()(OrtSessionOptions* options) const { api()->ReleaseSessionOptions(options); }
};
struct InfoDeleter {
  void operator()(OrtMemoryInfo* info) const { api()->ReleaseMemoryInfo(info); }
};
struct ShapeDeleter {
  void operator()(OrtTensorTypeAndShapeInfo* info) const { api()->ReleaseTensorTypeAndShapeInfo(info); }
};

// The environment lives until the process ends: releasing it from a static
// destructor would race with sessions that other statics still hold.
quorvane::Result<OrtEnv*> environment() {
  static std::once_flag once;
  static OrtEnv* env = nullptr;
  static std::string error;
  // Concurrent first callers wait for a single attempt. A failure is kept in the static error and
  // returned to each later caller, with no second attempt.
  std::call_once(once, [] {
    if (api() == nullptr) {
      error = "inference runtime: unsupported API version";
      return;
    }
    error = take(api()->CreateEnvWithCustomLogger(discard_log, nullptr, ORT_LOGGING_LEVEL_FATAL,
                                                  "quorvane", &env));
  });
  if (!error.empty()) return quorvane::fail(error);
  return env;
}

// The index counts within the inputs or the outputs, depending on the flag.
quorvane::Result<std::string> name_of(OrtSession* session, size_t index, bool input) {
  OrtAllocator* allocator = nullptr;
  if (auto e = take(api()->GetAllocatorWithDefaultOptions(&allocator)); !e.empty()) {
    return quorvane::fail(e);
  }
  char* raw = nullptr;
  OrtStatus* status = input ? api()->SessionGetInputName(session, index, allocator, &raw)
                            : api()->SessionGetOutputName(session, index, allocator, &raw);
  if (auto e = take(status); !e.empty()) return quorvane::fail(e);
  // The runtime allocates the name, so it is copied and then freed through the same allocator. The
  // free's own status goes through take() only to be released.
  std::string name(raw);
  take(api()->AllocatorFree(allocator, raw));
  return name;
}

}  // namespace

// Defined here because the header only forward-declares the runtime's types and does not include
// its API.
void SessionDeleter::operator()(OrtSession* session) const { api()->ReleaseSession(session); }
void ValueDeleter::operator()(OrtValue* value) const { api()->ReleaseValue(value); }

Outputs::Outputs(std::vector<std::string> names, std::vector<ValuePtr> values)
    : m_names(std::move(names)), m_values(std::move(values)) {}

// Names and values are parallel lists, so the position of the name selects the tensor. The result
// is a copy and stays valid after the Outputs object is gone.
quorvane::Result<std::vector<float>> Outputs::floats(std::string_view name) const {
  auto it = std::find(m_names.begin(), m_names.end(), name);
  if (it == m_names.end()) return quorvane::fail("not among the run's outputs");
  OrtValue* value = m_values[static_cast<size_t>(it - m_names.begin())].get();

  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (auto e = take(api()->GetTensorTypeAndShape(value, &raw_info)); !e.empty()) {
    return quorvane::fail(e);
  }
  std::unique_ptr<OrtTensorTypeAndShapeInfo, ShapeDeleter> info(raw_info);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  size_t count = 0;
  if (auto e = take(api()->GetTensorElementType(info.get(), &type)); !e.empty()) {
    return quorvane::fail(e);
  }
  // The element type must be checked before the cast below, which would otherwise read other data
  // as floats.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return quorvane::fail("not a float32 tensor");
  if (auto e = take(api()->GetTensorShapeElementCount(info.get(), &count)); !e.empty()) {
    return quorvane::fail(e);
  }
  void* data = nullptr;
  if (auto e = take(api()->GetTensorMutableData(value, &data)); !e.empty()) {
    return quorvane::fail(e);
  }
  const float* first = static_cast<const float*>(data);
  return std::vector<float>(first, first + count);
}

Session::Session(std::unique_ptr<OrtSession, SessionDeleter> session, std::string input_name,
                 std::vector<std::string> output_names)
    : m_session(std::move(session)),
      m_input_name(std::move(input_name)),
      m_output_names(std::move(output_names)) {}

quorvane::Result<Session> Session::from_bytes(std::span<const uint8_t> model) {
  auto env = environment();
  if (!env) return quorvane::fail(env.error().message);

  OrtSessionOptions* raw_options = nullptr;
  if (auto e = take(api()->CreateSessionOptions(&raw_options)); !e.empty()) {
    return quorvane::fail(e);
  }
  // Ownership is taken as soon as the call has succeeded, so the early returns that follow release
  // the options.
  std::unique_ptr<OrtSessionOptions, OptionsDeleter> options(raw_options);
  // The pass parallelises across photos; a per-session pool of all cores on
  // every worker would only oversubscribe the machine.
  if (auto e = take(api()->SetIntraOpNumThreads(options.get(), 1)); !e.empty()) {
    return quorvane::fail(e);
  }
  if (auto e = take(api()->SetInterOpNumThreads(options.get(), 1)); !e.empty()) {
    return quorvane::fail(e);
  }
  // The memory pattern sets aside one block for all of a run's intermediate
  // tensors and keeps it with the session: about 15 MB per worker of the
  // pass, which holds two sessions each. Without it the tensors come from the
  // session's arena as needed, and freed ones are reused.
  if (auto e = take(api()->DisableMemPattern(options.get())); !e.empty()) return quorvane::fail(e);

  OrtSession* raw_session = nullptr;
  if (auto e = take(api()->CreateSessionFromArray(*env, model.data(), model.size(), options.get(),
                                                  &raw_session));
      !e.empty()) {
    return quorvane::fail(e);
  }
  std::unique_ptr<OrtSession, SessionDeleter> session(raw_session);

  size_t inputs = 0;
  size_t outputs = 0;
  if (auto e = take(api()->SessionGetInputCount(session.get(), &inputs)); !e.empty()) {
    return quorvane::fail(e);
  }
  if (auto e = take(api()->SessionGetOutputCount(session.get(), &outputs)); !e.empty()) {
    return quorvane::fail(e);
  }
  // This keeps m_output_names from being empty, which output_name() relies on when it takes the
  // front element. It also makes index 0 valid for the input name.
  if (inputs == 0 || outputs == 0) return quorvane::fail("model has no input or no output");

  // Only the first input's name is kept, as run() feeds a single tensor.
  auto input_name = name_of(session.get(), 0, true);
  if (!input_name) return quorvane::fail(input_name.error().message);
  std::vector<std::string> output_names;
  for (size_t i = 0; i < outputs; ++i) {
    auto name = name_of(session.get(), i, false);
    if (!name) return quorvane::fail(name.error().message);
    output_names.push_back(std::move(*name));
  }
  return Session(std::move(session), std::move(*input_name), std::move(output_names));
}

// The shape's product must match the number of floats: {1, 3, 2, 2} needs 12.
quorvane::Result<Outputs> Session::run(const std::string& input, std::span<const int64_t> shape,
                                       std::span<float> data) {
  OrtMemoryInfo* raw_info = nullptr;
  if (auto e = take(api()->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &raw_info));
      !e.empty()) {
    return quorvane::fail(e);
  }
  std::unique_ptr<OrtMemoryInfo, InfoDeleter> info(raw_info);

  OrtValue* raw_tensor = nullptr;
  // The tensor refers to the caller's buffer without copying it, so the data must stay alive and
  // unchanged until Run returns. The tensor itself is released at the end of this function.
  if (auto e = take(api()->CreateTensorWithDataAsOrtValue(
          info.get(), data.data(), data.size_bytes(), shape.data(), shape.size(),
          ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &raw_tensor));
      !e.empty()) {
    return quorvane::fail(e);
  }
  ValuePtr tensor(raw_tensor);

  std::vector<const char*> output_names;
  // These pointers lead into m_output_names, which must not change during the run.
  for (const auto& name : m_output_names) output_names.push_back(name.c_str());
  // Null entries ask the runtime to allocate the outputs itself.
  std::vector<OrtValue*> raw_outputs(m_output_names.size(), nullptr);
  const char* input_names[] = {input.c_str()};
  const OrtValue* inputs[] = {tensor.get()};
  OrtStatus* status = api()->Run(m_session.get(), nullptr, input_names, inputs, 1,
                                 output_names.data(), output_names.size(), raw_outputs.data());
  std::vector<ValuePtr> values;
  // Ownership is taken before the status is checked, so outputs are released even when the run
  // failed; entries still null need no release.
  for (OrtValue* v : raw_outputs) values.emplace_back(v);
  if (auto e = take(status); !e.empty()) return quorvane::fail(e);
  // The values are in the order of the requested names, which gives floats() its matching
  // positions.
  return Outputs(m_output_names, std::move(values));
}

}  // namespace quorvane_cull_engine::face::ort
