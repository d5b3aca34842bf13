// The findings reporter: every problem that processing survives reaches the host once.
#include <charconv>
#include <cstdio>
#include <new>

#include "engine/pdfdoc.h"
#include "engine/process_state.h"

namespace {

int FoldForPdfX(int code) {
  if (code >= 195 && code <= 204) return code + 220;
  if (code >= 205 && code <= 214) return code + 210;
  if (code == 285 || code == 286) return 425;
  return code;
}

void AppendText(std::string& key, const char* text) {
  key += '|';
  if (!text) {
    key += "\\0";
    return;
  }
  for (const char* p = text; *p; ++p) {
    if (*p == '\\' || *p == '|') key += '\\';
    key += *p;
  }
}

// The number as printf's "%d", or with width 3 its "%03d" (zeros after a minus sign).
void AppendNumber(std::string& key, int value, int width = 0) {
  char digits[16];
  char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  const char* first = digits;
  if (value < 0) {
    key += '-';
    ++first;
  }
  for (int size = static_cast<int>(end - digits); size < width; ++size) key += '0';
  key.append(first, static_cast<size_t>(end - first));
}

}  // namespace

// "ERROR" and the numbers as "%d,%03d,%d,%d,%d,%d,%d,%d" would print them, then the texts;
// reports come per operator, so it is built without printf.
std::string FindingKey(const REPORTREC& record) {
  std::string key = "ERROR";
  key.reserve(64);
  AppendNumber(key, record.kind);
  key += ',';
  AppendNumber(key, record.code, 3);
  for (int value : {record.pageIndex, record.itemIndex, record.itemKind, record.objectNumber, record.generation,
                    record.itemPosition}) {
    key += ',';
    AppendNumber(key, value);
  }
  AppendText(key, record.text1);
  AppendText(key, record.text2);
  AppendText(key, record.text3);
  AppendText(key, record.text4);
  return key;
}

int PDFDOC::AddReportLine(REPORTREC& record) {
  if (record.itemIndex < 0 || record.itemKind < 1) {
    record.itemIndex = -1;
    record.itemKind = -1;
    record.itemPosition = -1;
  }
  try {
    int added = 0;
    messages.pool.Intern(FindingKey(record).c_str(), &added);
    return added;
  } catch (const std::bad_alloc&) {
    return 1;  // cannot remember it: deliver rather than lose it
  }
}

int PDFDOC::Report(int kind, int code, const char* text1, const char* text2, const char* text3,
                   const char* text4) {
  if (profile.pdfX) code = FoldForPdfX(code);
  REPORTREC record;
  record.kind = kind;
  record.code = code;
  record.pageIndex = reportPos.pageIndex;
  record.itemIndex = reportPos.itemIndex;
  record.itemKind = reportPos.itemKind;
  record.objectNumber = reportPos.objectNumber;
  record.generation = reportPos.generation;
  record.itemPosition = code == 35 ? -1 : reportPos.itemPosition;
  record.text1 = text1;
  record.text2 = text2;
  record.text3 = text3;
  record.text4 = text4;
  if (kind & 1)
    ++repairedCount;
  else
    ++errorCount;
  if (!AddReportLine(record)) return 0;
  if (record.itemIndex >= 0) {
    REPORTREC anywhere = record;
    anywhere.pageIndex = -1;
    anywhere.itemIndex = -1;
    AddReportLine(anywhere);
  }
  return g_hooks.report ? g_hooks.report(&record) : 0;
}

int PDFDOC::ReportAt(int objectNumber, int generation, int code) {
  REPORTPOS saved = reportPos;
  reportPos.objectNumber = objectNumber;
  reportPos.generation = generation;
  int result = Report(1, code);
  reportPos = saved;
  return result;
}
