// Arithmetic integer (IAx) and symbol-ID (IAID) coders: round trips through the MQ coder, and the
// Huffman symbol-ID coder.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "jbig2/bit_file.h"
#include "jbig2/data_sink.h"
#include "jbig2/data_source.h"
#include "jbig2/int_coders.h"
#include "jbig2/mq_coder.h"
#include "vek_test_support.h"

namespace {

struct Coded {
  int32_t value;
  bool oob;
};

// Each context array is its own heap block, so a stray index is caught by the sanitizers.
std::unique_ptr<uint8_t[]> Contexts(size_t n) { return std::unique_ptr<uint8_t[]>(new uint8_t[n]()); }

TEST(IntCoders, ArithmeticIntegersRoundTrip) {
  const std::vector<Coded> values = {{0, false},     {1, false},     {-1, false},      {3, false},    {4, false},
                                     {19, false},    {20, false},    {-20, false},     {83, false},   {84, false},
                                     {339, false},   {340, false},   {4435, false},    {4436, false}, {1000000, false},
                                     {-1000000, false}, {0, true},   {2147483647, false}, {-2147483647, false}};
  vektest::StateHolder s;
  vektest::PieceSink sink(5, 7, s.state);
  MqEncoder mq{};
  dsStartMQEncoder(&sink.sink, &mq);
  auto encodeContexts = Contexts(512);
  Jb2IntEncoder* encoder = nullptr;
  ASSERT_EQ(eiNewEncoderEither(0, nullptr, nullptr, &mq, encodeContexts.get(), s.state, &encoder), 0);
  for (const Coded& c : values) ASSERT_EQ(eiEncode(encoder, c.value, c.oob), 0);
  eiFreeEncoder(encoder);
  ASSERT_EQ(dsFinalVekEncode_MQEncoder(&sink.sink, &mq), 0);

  vektest::PieceSource source(sink.Bytes(), 9, 4, s.state);
  MqDecoder mqd{};
  dsStartMQDecoder(&source.source, &mqd);
  auto decodeContexts = Contexts(512);
  DiDecoder* decoder = nullptr;
  ASSERT_EQ(diNewDecoderEither(0, nullptr, nullptr, &mqd, decodeContexts.get(), s.state, &decoder), 0);
  for (const Coded& c : values) {
    uint8_t oob = 0;
    int32_t value = 7;
    ASSERT_EQ(diDecode(decoder, &oob, &value), 0);
    EXPECT_EQ(bool(oob), c.oob) << c.value;
    EXPECT_EQ(value, c.oob ? 0 : c.value);
  }
  diFreeDecoder(decoder);
}

TEST(IntCoders, CeilLog2) {
  const int32_t expected[] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4};
  for (int32_t n = 0; n < 10; ++n) EXPECT_EQ(ceillog2(n), expected[n]) << n;
  EXPECT_EQ(ceillog2(257), 9);
}

TEST(IntCoders, ArithmeticSymbolIdsRoundTrip) {
  for (int32_t count : {1, 2, 3, 256, 257}) {
    SCOPED_TRACE(count);
    vektest::StateHolder s;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back((i * 7919) % count);
    ids.push_back(count - 1);
    vektest::PieceSink sink(3, 9, s.state);
    MqEncoder mq{};
    dsStartMQEncoder(&sink.sink, &mq);
    SymCoder* encoder = nullptr;
    ASSERT_EQ(symEncoderArith(count, &mq, s.state, &encoder), 0);
    for (int32_t id : ids) ASSERT_EQ(symEncode(encoder, id), 0);
    EXPECT_EQ(symEncode(encoder, count), 2);
    symEncoderFree(encoder);
    ASSERT_EQ(dsFinalVekEncode_MQEncoder(&sink.sink, &mq), 0);

    std::vector<int> symbols(static_cast<size_t>(count));
    std::vector<void*> pointers;
    for (int& symbol : symbols) pointers.push_back(&symbol);
    vektest::PieceSource source(sink.Bytes(), 4, 6, s.state);
    MqDecoder mqd{};
    dsStartMQDecoder(&source.source, &mqd);
    SymCoder* decoder = nullptr;
    ASSERT_EQ(symDecoderArith(pointers.data(), count, &mqd, s.state, &decoder), 0);
    for (int32_t id : ids) {
      void* symbol = nullptr;
      ASSERT_EQ(symDecode(decoder, &symbol), 0);
      EXPECT_EQ(symbol, pointers[size_t(id)]);
    }
    symDecoderFree(decoder);
  }
}

// Three symbols over two ID bits: the fourth ID decodes to no symbol.
TEST(IntCoders, ArithmeticSymbolIdBeyondTheSymbolsIsNull) {
  vektest::StateHolder s;
  vektest::PieceSink sink(1, 16, s.state);
  MqEncoder mq{};
  dsStartMQEncoder(&sink.sink, &mq);
  SymCoder* encoder = nullptr;
  ASSERT_EQ(symEncoderArith(4, &mq, s.state, &encoder), 0);  // same code length as 3 symbols
  ASSERT_EQ(symEncode(encoder, 3), 0);
  symEncoderFree(encoder);
  ASSERT_EQ(dsFinalVekEncode_MQEncoder(&sink.sink, &mq), 0);
  int a, b, c;
  void* pointers[3] = {&a, &b, &c};
  vektest::PieceSource source(sink.Bytes(), 1, 16, s.state);
  MqDecoder mqd{};
  dsStartMQDecoder(&source.source, &mqd);
  SymCoder* decoder = nullptr;
  ASSERT_EQ(symDecoderArith(pointers, 3, &mqd, s.state, &decoder), 0);
  void* symbol = &a;
  ASSERT_EQ(symDecode(decoder, &symbol), 0);
  EXPECT_EQ(symbol, nullptr);
  symDecoderFree(decoder);
}

TEST(IntCoders, HuffmanSymbolIdsRoundTrip) {
  vektest::StateHolder s;
  const std::vector<int32_t> lengths = {2, 3, 3, 1};
  const std::vector<int32_t> ids = {3, 0, 1, 2, 3, 3, 1};
  vektest::PieceSink sink(2, 3, s.state);
  Jb2BitFile* bits = nullptr;
  ASSERT_EQ(jbfOpenFromDataSink(&sink.sink, &bits), 0);
  SymCoder* encoder = nullptr;
  ASSERT_EQ(symEncoderHuffman(4, bits, lengths.data(), s.state, &encoder), 0);
  for (int32_t id : ids) ASSERT_EQ(symEncode(encoder, id), 0);
  symEncoderFree(encoder);
  ASSERT_EQ(jbfCloseFromDataSink(bits), 0);
  // Canonical codes: id 3 -> 0, id 0 -> 10, id 1 -> 110, id 2 -> 111.
  EXPECT_EQ(sink.Bytes(), (std::vector<uint8_t>{0x5B, 0x98}));  // 0 10 110 111 0 0 110 -> 01011011 10011000

  int symbols[4];
  void* pointers[4] = {&symbols[0], &symbols[1], &symbols[2], &symbols[3]};
  vektest::PieceSource source(sink.Bytes(), 2, 1, s.state);
  ASSERT_EQ(jbfOpenFromDataSource(&source.source, &bits), 0);
  SymCoder* decoder = nullptr;
  ASSERT_EQ(symDecoderHuffman(pointers, 4, bits, lengths.data(), s.state, &decoder), 0);
  for (int32_t id : ids) {
    void* symbol = nullptr;
    ASSERT_EQ(symDecode(decoder, &symbol), 0);
    EXPECT_EQ(symbol, pointers[id]);
  }
  symDecoderFree(decoder);
  jbfCloseFromDataSource(bits);
}

}  // namespace
