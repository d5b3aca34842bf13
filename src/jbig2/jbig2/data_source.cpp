#include "jbig2/data_source.h"

#include <cstring>

#include "err/vek_state.h"
#include "jbig2/mq_coder.h"

int _dsGetc(Jb2DataSource* source, uint8_t* byte) {
  if (!source->refill) return VEK_REPORT(source->state, "_dsGetc()", VEK_ERR_NULL_POINTER);
  int code = source->refill(source);
  if (code != VEK_OK) return VEK_REPORT(source->state, "_dsGetc()", code);
  if (source->readIndex < 0 || source->readIndex >= source->end)
    return VEK_REPORT(source->state, "_dsGetc()", VEK_ERR_BAD_LENGTH);
  *byte = source->buffer[source->readIndex++];
  return VEK_OK;
}

int dsGetBE(Jb2DataSource* source, int bytes, uint32_t* value) {
  *value = 0;
  for (int i = 0; i < bytes; ++i) {
    uint8_t byte = 0;
    if (int code = dsGetc(source, &byte)) return code;
    *value = (*value << 8) | byte;
  }
  return VEK_OK;
}

int dsRead(Jb2DataSource* source, int32_t length, uint8_t* destination, int32_t* count) {
  int32_t done = 0;
  int code = VEK_OK;
  while (done < length) {
    if (source->readIndex >= source->end) {
      if (!source->refill) {
        code = VEK_ERR_NULL_POINTER;
        break;
      }
      code = source->refill(source);
      if (code != VEK_OK) break;
      // An empty window would never let the read progress.
      if (source->readIndex < 0 || source->readIndex >= source->end) {
        code = VEK_ERR_BAD_LENGTH;
        break;
      }
    }
    int32_t available = source->end - source->readIndex;
    int32_t chunk = length - done < available ? length - done : available;
    std::memcpy(destination + done, source->buffer + source->readIndex, size_t(chunk));
    source->readIndex += chunk;
    done += chunk;
  }
  if (count) *count = done;
  if (code != VEK_OK) return VEK_REPORT(source->state, "dsRead()", code);
  return VEK_OK;
}

bool data_in(const uint8_t** buffer, int32_t* length, void* data) {
  auto* source = static_cast<Jb2DataSource*>(data);
  int code = source->refill ? source->refill(source) : VEK_ERR_NULL_POINTER;
  if (code != VEK_OK) {
    VEK_REPORT(source->state, "data_in()", code);
    return false;
  }
  *buffer = source->buffer;
  *length = source->end;
  return true;
}

void dsStartMQDecoder(Jb2DataSource* source, MqDecoder* decoder) {
  int32_t unread = source->end - source->readIndex;
  mqdInit(decoder, source->buffer + source->readIndex, unread > 0 ? unread : 0, data_in, source, source->state);
}

int dsFinalVekEncode_MQDecoder(Jb2DataSource* source, MqDecoder* decoder) {
  const uint8_t* position = mqdEndPosition(decoder);
  if (!position) return VEK_REPORT(source->state, "dsFinalVekEncode_MQDecoder()", VEK_ERR_NULL_POINTER);
  source->readIndex = int32_t(position - source->buffer);
  return VEK_OK;
}
