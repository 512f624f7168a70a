#include "face/models.h"

// The assembler copies the model files into read-only data, so the library
// carries them without a generated source of several hundred kilobytes.
asm(".pushsection .rodata\n"
    ".balign 16\n"
    ".globl quorvane_yunet_model_begin\n"
    ".hidden quorvane_yunet_model_begin\n"
    "quorvane_yunet_model_begin:\n"
    ".incbin \"" QUORVANE_YUNET_MODEL "\"\n"
    ".globl quorvane_yunet_model_end\n"
    ".hidden quorvane_yunet_model_end\n"
    "quorvane_yunet_model_end:\n"
    ".balign 16\n"
    ".globl quorvane_eye_model_begin\n"
    ".hidden quorvane_eye_model_begin\n"
    "quorvane_eye_model_begin:\n"
    ".incbin \"" QUORVANE_EYE_MODEL "\"\n"
    ".globl quorvane_eye_model_end\n"
    ".hidden quorvane_eye_model_end\n"
    "quorvane_eye_model_end:\n"
    ".popsection\n");

extern "C" {
extern const uint8_t quorvane_yunet_model_begin[];
extern const uint8_t quorvane_yunet_model_end[];
extern const uint8_t quorvane_eye_model_begin[];
extern const uint8_t quorvane_eye_model_end[];
}

namespace quorvane_cull_engine::face {

std::span<const uint8_t> yunet_model() {
  return {quorvane_yunet_model_begin, quorvane_yunet_model_end};
}

std::span<const uint8_t> eye_model() {
  return {quorvane_eye_model_begin, quorvane_eye_model_end};
}

}  // namespace quorvane_cull_engine::face
