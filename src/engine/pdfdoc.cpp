// The document context: construction, reset, close and destruction, and the profile setter.
#include <cstring>

#include "engine/filter.h"
#include "engine/pdfdoc.h"

PDFDOC::PDFDOC() {
  RegisterPredefinedNames();
  Reset();
}

PDFDOC::~PDFDOC() { Close(); }

void PDFDOC::Reset() {
  tokenText.Free();
  tokenLength = 0;
  terminator = whitespaceRecord = -1;
  for (OBJECTRINGSLOT& slot : objectRing) slot = OBJECTRINGSLOT();
  ringIndex = 0;
  pdffile = currentInput = output = nullptr;
  startxref = 0;
  headerOffset = 0;
  highestObjectNumber = searchCounter = 0;
  nextNewObject = xrefIsStream = 0;
  currentToken.Clear();
  catalog.Clear();
  rootAsRead.Clear();
  fileId.Clear();
  versionCode = 3;
  SecureZero(password, sizeof password);
  SecureZero(ownerPassword, sizeof ownerPassword);
  stringCrypt.Clear();
  streamCrypt.Clear();
  fileCrypt.Clear();
  outStringCrypt.Clear();
  outStreamCrypt.Clear();
  outFileCrypt.Clear();
  outputIv.Clear();
  outEncryptMetadata = 1;
  encryptMetadata = 1;
  ownerRights = 0;
  colorUsage = COLORUSAGE();
  outputProfile.Clear();
  for (PDFOBJ& space : cachedColorSpaces) space.Clear();
  savedState = savedStates;
  gstate.ResetTextState();
  resources.SetInt(0);
  resourceOwner.SetInt(0);
  fallbackResources.SetInt(0);
  fontState.Reset(this);
  imageState.Reset(this);
  conformanceState.Reset(this);
  memset(fontRequestPath, 0, sizeof fontRequestPath);
  memset(fontRequestPath2, 0, sizeof fontRequestPath2);
  profile.ResetForDocument();
  progressTotal = 0;
  options = SAVEOPTIONS();
  reportPos = REPORTPOS();
  errorCount = repairedCount = 0;
  saving = 0;
  magicComment = nullptr;
  self = this;
}

void PDFDOC::Close() {
  ReleaseStructure();
  if (output) {
    // A write ended by a thrown code: the output still holds its descriptor. The input is
    // closed as well unless both streams share one descriptor.
    if (pdffile && pdffile->fd == output->fd) pdffile->fd = -1;
    try {
      output->Close();
    } catch (...) {
      // The write has failed already; its code is on its way to the caller.
    }
    delete output;
    output = nullptr;
  }
  if (pdffile) {
    try {
      pdffile->Close();
    } catch (...) {
    }
    delete pdffile;
    pdffile = nullptr;
  }
  Reset();
}

void PDFDOC::SetProfileFlags(int mode) {
  ::SetProfileFlags(profile, mode, options.maxVersion, colorUsage.insertDefaultRgb);
}
