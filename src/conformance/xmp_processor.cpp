#include "conformance/xmp_processor.h"

XMPPROCESSOR::~XMPPROCESSOR() {
  delete input;
  input = nullptr;
}
