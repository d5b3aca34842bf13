#include "jbig2/huffman_table.h"

#include <cstring>

#include "err/vek_state.h"
#include "jbig2/bit_file.h"

int jhtSetCodes(Jb2HuffTable* table, VekState* state) {
  int32_t count[32] = {};
  for (int32_t i = 0; i < table->lineCount; ++i) {
    uint8_t length = table->lines[i].prefixLength;
    if (length > 31) return VEK_REPORT(state, "jhtSetCodes", VEK_ERR_PARAM);
    if (length) ++count[length];
  }
  table->shortestPrefix = 31;
  for (int length = 31; length >= 1; --length)
    if (count[length]) table->shortestPrefix = length;
  table->firstCode[0] = 0;
  table->lastCode[0] = -1;
  uint64_t first = 0;
  for (int length = 1; length < 32; ++length) {
    first = (first + uint64_t(length > 1 ? count[length - 1] : 0)) * 2;
    if (count[length] && first + uint64_t(count[length]) > (uint64_t(1) << length))
      return VEK_REPORT(state, "jhtSetCodes", VEK_ERR_PARAM);
    table->firstCode[length] = uint32_t(first);
    table->lastCode[length] = int64_t(first) + count[length] - 1;
  }
  uint32_t next[32];
  std::memcpy(next, table->firstCode, sizeof next);
  for (int32_t i = 0; i < table->lineCount; ++i) {
    Jb2HuffLine& line = table->lines[i];
    line.code = line.prefixLength ? next[line.prefixLength]++ : 0;
  }
  table->compiled = 0;
  return VEK_OK;
}

int jhtCompile(Jb2HuffTable* table, void* const* values, VekState* state) {
  if (table->compiled) return VEK_OK;
  int32_t count[32] = {};
  int32_t coded = 0;
  for (int32_t i = 0; i < table->lineCount; ++i)
    if (table->lines[i].prefixLength) {
      ++count[table->lines[i].prefixLength];
      ++coded;
    }
  table->lookup = static_cast<void**>(vekCalloc(state, size_t(coded > 0 ? coded : 1), sizeof(void*)));
  if (!table->lookup) return VEK_REPORT(state, "jhtCompile", VEK_ERR_NOMEM);
  void** start = table->lookup;
  for (int length = 1; length < 32; ++length) {
    table->lookupStarts[length] = start;
    start += count[length];
  }
  for (int32_t i = 0; i < table->lineCount; ++i) {
    const Jb2HuffLine& line = table->lines[i];
    if (line.prefixLength)
      table->lookupStarts[line.prefixLength][line.code - table->firstCode[line.prefixLength]] = values[i];
  }
  table->compiled = 1;
  return VEK_OK;
}

int jhtReadCode(Jb2HuffTable* table, Jb2BitFile* bits, VekState* state, void** value) {
  static const char* const kName = "jhtReadCode";
  *value = nullptr;
  if (!table->compiled) return VEK_REPORT(state, kName, VEK_ERR_PARAM);
  int length = table->shortestPrefix;
  if (length >= 31) return VEK_OK;
  uint32_t k = 0;
  int code = jbfReadBits(bits, length, &k);
  if (code) return VEK_REPORT(state, kName, code);
  auto found = [&](uint64_t prefix, int n) {
    *value = table->lookupStarts[n][prefix - table->firstCode[n]];
  };
  while (length < 31) {
    if (int64_t(k) <= table->lastCode[length]) {
      if (int64_t(k) >= int64_t(table->firstCode[length])) found(k, length);
      return VEK_OK;
    }
    int peek = length < 24 ? jbfPeekByte(bits) : -1;
    if (peek >= 0) {
      uint64_t k8 = uint64_t(k) * 256 + uint64_t(peek);
      if (int64_t(k8) > table->lastCode[length + 8]) {
        if ((code = jbfReadBits(bits, 8, &k))) return VEK_REPORT(state, kName, code);
        k = uint32_t(k8);
        length += 8;
        continue;
      }
      int extra;
      auto last = [&](int n) { return table->lastCode[length + n]; };
      if (int64_t(k8 / 16) > last(4)) {
        if (int64_t(k8 / 4) > last(6))
          extra = int64_t(k8 / 2) > last(7) ? 8 : 7;
        else
          extra = int64_t(k8 / 8) > last(5) ? 6 : 5;
      } else if (int64_t(k8 / 64) > last(2)) {
        extra = int64_t(k8 / 32) > last(3) ? 4 : 3;
      } else {
        extra = int64_t(k8 / 128) > last(1) ? 2 : 1;
      }
      uint32_t skipped = 0;
      if ((code = jbfReadBits(bits, extra, &skipped))) return VEK_REPORT(state, kName, code);
      uint64_t prefix = k8 >> (8 - extra);
      length += extra;
      if (int64_t(prefix) <= table->lastCode[length] && prefix >= table->firstCode[length]) found(prefix, length);
      return VEK_OK;
    }
    uint32_t bit = 0;
    if ((code = jbfReadBits(bits, 1, &bit))) return VEK_REPORT(state, kName, code);
    k = k * 2 + bit;
    ++length;
  }
  return VEK_OK;
}

void jhtFreeLookup(Jb2HuffTable* table, VekState* state) {
  if (table->compiled) vekFree(state, table->lookup);
  table->lookup = nullptr;
  table->compiled = 0;
}

void jhtFreeTable(Jb2HuffTable* table, VekState* state) {
  if (!table) return;
  jhtFreeLookup(table, state);
  vekFree(state, table->lines);
  vekFree(state, table);
}
