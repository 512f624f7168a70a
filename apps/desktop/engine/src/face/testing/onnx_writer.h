/*
 * Models are built from the inside out: a Message gathers encoded fields in a string, and a parent
 * copies a finished child in behind its length. The helpers return such Messages, a test collects
 * them in a Graph, and model wraps the graph and hands back the bytes. A child changed after it
 * was added leaves its parent as it was.
 */
#pragma once
// Test helper: writes tiny ONNX models in the protocol-buffer wire format, so
// the face tier's tests can drive the inference runtime with models whose
// outputs they control exactly. Only what those models need is supported:
// float32 tensors, initializers, and nodes with float-tensor, int and ints
// attributes.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_cull_engine::test_support::onnx {

// Fields land in the output in call order. Field numbers and wire types are not checked against
// the ONNX schema, so a wrong number shows up only when the model is loaded or run.
class Message {
 public:
  Message& varint(int field, uint64_t value) {
    key(field, 0);
    raw_varint(value);
    return *this;
  }
  Message& bytes(int field, std::string_view value) {
    key(field, 2);
    raw_varint(value.size());
    m_out.append(value);
    return *this;
  }
  Message& message(int field, const Message& value) { return bytes(field, value.m_out); }
  const std::string& str() const { return m_out; }

 private:
  // The wire type takes the low three bits: field 8 with wire type 2 gives 8 × 8 + 2 = 66.
  void key(int field, int wire) { raw_varint(static_cast<uint64_t>(field) << 3 | static_cast<uint64_t>(wire)); }
  // Writes seven bits at a time, lowest first, with the top bit set while more follow: 640 becomes
  // 0x80 0x05. A negative int64 cast to unsigned takes ten bytes.
  void raw_varint(uint64_t v) {
    while (v >= 0x80) {
      m_out.push_back(static_cast<char>((v & 0x7F) | 0x80));
      v >>= 7;
    }
    m_out.push_back(static_cast<char>(v));
  }
  std::string m_out;
};

constexpr uint64_t kFloat = 1;  // TensorProto.DataType.FLOAT

inline Message tensor(std::string_view name, const std::vector<int64_t>& dims, const std::vector<float>& values) {
  Message t;
  for (int64_t d : dims) t.varint(1, static_cast<uint64_t>(d));
  t.varint(2, kFloat);
  t.bytes(8, name);
  // The floats are copied in the host's byte order, while ONNX raw data is little-endian, so the
  // host must be too. The caller keeps the number of values equal to the product of `dims`.
  std::string raw(values.size() * sizeof(float), '\0');
  std::memcpy(raw.data(), values.data(), raw.size());
  t.bytes(9, raw);
  return t;
}

inline Message value_info(std::string_view name, const std::vector<int64_t>& dims) {
  Message shape;
  for (int64_t d : dims) shape.message(1, Message().varint(1, static_cast<uint64_t>(d)));
  Message tensor_type;
  tensor_type.varint(1, kFloat).message(2, shape);
  return Message().bytes(1, name).message(2, Message().message(1, tensor_type));
}

inline Message node(std::string_view op, const std::vector<std::string>& inputs,
                    const std::vector<std::string>& outputs, const std::vector<Message>& attributes = {}) {
  Message n;
  for (const auto& i : inputs) n.bytes(1, i);
  for (const auto& o : outputs) n.bytes(2, o);
  n.bytes(4, op);
  for (const auto& a : attributes) n.message(5, a);
  return n;
}

inline Message int_attribute(std::string_view name, int64_t value) {
  // Field 20 states which kind of value the attribute holds: 2 is INT here, 7 is INTS below.
  return Message().bytes(1, name).varint(3, static_cast<uint64_t>(value)).varint(20, 2);
}

inline Message ints_attribute(std::string_view name, const std::vector<int64_t>& values) {
  Message a;
  a.bytes(1, name);
  for (int64_t v : values) a.varint(8, static_cast<uint64_t>(v));
  return a.varint(20, 7);
}

// ONNX wants nodes in dependency order, so push a node after those whose outputs it reads.
struct Graph {
  std::vector<Message> nodes;
  std::vector<Message> initializers;
  std::vector<Message> inputs;
  std::vector<Message> outputs;
};

/// The bytes of an ONNX model (opset 13) holding `graph`.
inline std::vector<uint8_t> model(const Graph& graph) {
  Message g;
  for (const auto& n : graph.nodes) g.message(1, n);
  g.bytes(2, "test");
  for (const auto& t : graph.initializers) g.message(5, t);
  for (const auto& i : graph.inputs) g.message(11, i);
  for (const auto& o : graph.outputs) g.message(12, o);
  Message m;
  m.varint(1, 7);  // IR version
  m.message(8, Message().bytes(1, "").varint(2, 13));
  m.message(7, g);
  const std::string& s = m.str();
  return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace quorvane_cull_engine::test_support::onnx
