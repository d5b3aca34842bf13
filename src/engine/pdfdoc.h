// PDFDOC: the document context, one per open document. It owns everything read from one file
// and the state of the passes over it; its methods live in pdfdoc_*.cpp by concern.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/api_options.h"
#include "engine/conformance_profile.h"
#include "engine/graphics_state.h"
#include "engine/growarray.h"
#include "engine/lexer.h"
#include "engine/pdfname.h"
#include "engine/pdfobj.h"
#include "engine/security_handler.h"
#include "engine/stringpool.h"
#include "engine/xref.h"
#include "zarvol.h"

class FILTER;
class PDFDOC;
struct XREFENTRY;

// State blocks of the later subsystems, each declared in its own folder.
struct FONTSTATE;         // fonts/font_state.h
struct IMAGESTATE;        // image/image_state.h
struct CONFORMANCESTATE;  // conformance/conformance_state.h

// A subsystem's block of document state, owned by the document through a pointer. The engine
// knows only the name: the subsystem makes the block on first use (Get, which sets the routines),
// the document's Reset runs the block's ResetForDocument, and destruction frees it.
template <class T>
struct STATEBLOCK {
  T* state = nullptr;
  void (*reset)(T* block, PDFDOC* doc) = nullptr;
  void (*release)(T* block) = nullptr;

  STATEBLOCK() = default;
  STATEBLOCK(const STATEBLOCK&) = delete;
  STATEBLOCK& operator=(const STATEBLOCK&) = delete;
  ~STATEBLOCK() { Free(); }

  // Only code that sees T's declaration calls this.
  T& Get(PDFDOC* doc) {
    if (!state) {
      state = new T;
      reset = [](T* block, PDFDOC* owner) { block->ResetForDocument(owner); };
      release = [](T* block) { delete block; };
      state->ResetForDocument(doc);
    }
    return *state;
  }
  void Reset(PDFDOC* doc) {
    if (state) reset(state, doc);
  }
  void Free() {
    if (state) release(state);
    state = nullptr;
  }
};

// One frame of the explicit-stack object walk.
struct WALKFRAME {
  PDFOBJ* value = nullptr;
  int32_t index = 0;
  int32_t markMode = 0;
  int32_t claimDepth = 0;
  int32_t tag = 0;
};

// The current finding position, set by the passes that walk objects, pages and content.
struct REPORTPOS {
  int pageIndex = -1;
  int itemIndex = -1;
  int itemKind = -1;
  int objectNumber = 0;
  int generation = 0;
  int itemPosition = 0;
  int depth = 0;
};

// The host's line sink and the pool of lines already delivered (INFO, WARNING and findings).
struct MESSAGESINK {
  int (*lineSink)(const char* text) = nullptr;
  STRINGPOOL pool;
};

// The colour-usage words of the colour checks; the reset leaves usageContext 1.
struct COLORUSAGE {
  int outputIntentModel = 0;
  int rgbUse = 0;
  int cmykUse = 0;
  int grayUse = 0;
  int specialUse = 0;
  int usageContext = 1;
  int cmykProfileChoice = 0;
  int mismatchBits = 0;
  int insertDefaultRgb = 0;  // set from the profile
  // The [/ICCBased stream] arrays every inserted /DefaultRGB and /DefaultCMYK shares; null until
  // the first insertion.
  PDFOBJ cachedDefaultRgb;
  PDFOBJ cachedDefaultCmyk;
};

// One entry of the marked-content stack.
struct MCENTRY {
  PDFOBJ tag;
  PDFOBJ properties;
  int mcid = 0;
  int extra = 0;
};

// A recently loaded object.
struct OBJECTRINGSLOT {
  XREFENTRY* entry = nullptr;
  int number = 0;
};

class PDFDOC {
 public:
  PDFDOC();
  // Close, then every member is released, the last first.
  ~PDFDOC();
  PDFDOC(const PDFDOC&) = delete;
  PDFDOC& operator=(const PDFDOC&) = delete;
  static void Delete(PDFDOC* doc) { delete doc; }

  // Every member back to its initial state (the streams are forgotten, not closed).
  void Reset();
  // Frees what was read from the file, closes and deletes the streams the document owns, then
  // Reset. Never throws; closing twice releases nothing twice.
  void Close();
  // The profile and derived flags from a profile code (0xDF: none).
  void SetProfileFlags(int mode);

  CONFORMANCEPROFILE profile;

  PDFOBJ catalog;       // resolved catalog (an empty dictionary when the file has none)
  PDFOBJ rootAsRead;    // the trailer's /Root as found
  PDFOBJ fileId;        // the trailer's /ID

  // pdffile (below) is owned; the output stream is owned once a writer took it.
  FILTER* output = nullptr;

  int errorCount = 0;
  int repairedCount = 0;
  MESSAGESINK messages;

  int versionCode = 3;  // (major - 1) * 10 + minor

  int64_t startxref = 0;
  // Bytes before the "%PDF-" header; the cross-reference data counts file offsets from the header.
  int64_t headerOffset = 0;
  int highestObjectNumber = 0;
  int searchCounter = 0;
  OBJECTRINGSLOT objectRing[256];
  int ringIndex = 0;
  int nextNewObject = 0;
  int xrefIsStream = 0;
  int taggingWord = 0;
  int separatorOwed = 0;  // a blank is owed before the next token

  char password[256] = {};
  char ownerPassword[256] = {};

  int checkPass = 0;  // compared with the check stamps of dictionaries

  COLORUSAGE colorUsage;
  // The profile stream of the output intent that decides the colour model (null without one),
  // kept by the output-intent checks for the colour conversion.
  PDFOBJ outputProfile;
  PDFOBJ cachedColorSpaces[3];  // default colour spaces and the CalGray cache

  GSTATEREC savedStates[32];
  GSTATEREC* savedState = savedStates;
  GSTATEREC gstate;

  PDFOBJ resources;  // the resource scope; integer 0 after a reset
  PDFOBJ resourceOwner;
  PDFOBJ fallbackResources;

  // Kept from Close until the document is destroyed.
  STATEBLOCK<FONTSTATE> fontState;

  STRINGPOOL glyphNames;
  int glyphNamesFlag = 0;

  int imageCount = 0;

  STATEBLOCK<CONFORMANCESTATE> conformanceState;

  char fontRequestPath[4096] = {};
  char fontRequestPath2[4096] = {};

  int progressTotal = 0;
  int ownerRights = 0;

  STATEBLOCK<IMAGESTATE> imageState;

  PDFDOC* self = this;

  int saving = 0;
  const char* magicComment = nullptr;

  GROWARRAY<MCENTRY> markedContent;
  int markedContentDepth = 0;

  SAVEOPTIONS options;

  REPORTPOS reportPos;

  // Report a finding at the current position: folds PDF/X codes, counts it (odd kinds as
  // repaired, even kinds as errors) and delivers it to the host's Report hook once. Returns the
  // hook's result, or 0 when not delivered. Texts may be null. Never throws.
  int Report(int kind, int code, const char* text1 = nullptr, const char* text2 = nullptr,
             const char* text3 = nullptr, const char* text4 = nullptr);
  // Report a finding of kind 1 without texts at the given object; the position is kept.
  int ReportAt(int objectNumber, int generation, int code);
  // Normalise the record's item fields and pool its finding key: 1 when new, 0 when known.
  int AddReportLine(REPORTREC& record);

  // Lexer state (lexer.cpp, object_parser.cpp).
  PDFOBJ currentToken;                     // the last token; after "]" or ">>" the container built
  FILTER* pdffile = nullptr;               // the document's file stream
  FILTER* currentInput = nullptr;          // the stream the lexer reads
  std::string nameBuffer;                  // text of the last regular token, whole
  GROWARRAY<uint8_t> tokenText;            // bytes of the last string token
  int tokenLength = 0;
  int terminator = -1;        // the byte that ended the last regular token, -1 at the end of data
  int whitespaceRecord = -1;  // last unit skipped | (units - 1) << 8, or -1 when none
  // Set while a trailer is read: damage that would end the parse is skipped instead (braces and
  // unknown words become null, a lone ">" and bad hex digits end nothing, a dictionary keeps
  // only its name keys).
  int lenientSyntax = 0;
  // Set while an indirect object or an object stream member is parsed: a dictionary keeps its
  // well-formed pairs, and a stray "]" or unknown word inside a container is dropped, each with an
  // INFO line, as other readers take such objects.
  int repairContainers = 0;
  // Logs the INFO line of a damaged object (the trailer while none is parsed) once per parse.
  void NoteDamagedObject(const char* what);
  int damageNoted = 0;
  int damagedObject = 0, damagedGeneration = 0;
  // Container repair on for the parse of one object, the damage line not yet written; restored
  // however it ends.
  struct ContainerRepair {
    PDFDOC& doc;
    int saved[4];
    ContainerRepair(PDFDOC& d, int objectNumber, int generation)
        : doc(d), saved{d.repairContainers, d.damageNoted, d.damagedObject, d.damagedGeneration} {
      doc.repairContainers = 1;
      doc.damageNoted = 0;
      doc.damagedObject = objectNumber;
      doc.damagedGeneration = generation;
    }
    ~ContainerRepair() {
      doc.repairContainers = saved[0];
      doc.damageNoted = saved[1];
      doc.damagedObject = saved[2];
      doc.damagedGeneration = saved[3];
    }
  };

  // Append one byte to the token text buffer.
  void TokenAppend(uint8_t byte) { tokenText.At(tokenLength++) = byte; }

  // One token from currentInput onto the operand stack: 1, or 0 at the end of data.
  int NextToken();
  // Skip whitespace and comments, recording them in whitespaceRecord; the next byte stays unread.
  void SkipWhitespace();
  // Read a regular token (into nameBuffer unless it lies whole in the input's buffer) and make
  // currentToken (typed OBJ_NAME or OBJ_KEYWORD by the caller) a name, keyword or number.
  void ReadRegularToken();
  // The token's text as a number into currentToken: 1, or 0 (token untouched) when it is none.
  int ParseNumber(const char* text, size_t length);
  // The same for the plain forms ScanPlainNumber reads; false (token untouched) for any other.
  bool SetPlainNumber(const char* text, size_t length);
  void ReadLiteralString();
  void ReadHexString();
  // A new string of the token text buffer's bytes becomes currentToken and is pushed.
  void MakeStringToken();
  // Trailer dictionaries and cross-reference stream objects from pdffile.
  void ScanBody();
  // ScanBody over a trailer, with lenientSyntax set.
  void ScanTrailer();
  // After "stream": attach the data position to the dictionary on top of the stack.
  void MarkStreamStart(int objectNumber, int generation);
  // The body of an indirect object whose header was read; its value is left on the stack.
  void ParseObjectBody(int objectNumber, int generation);
  // Log and pop count surplus values of an object body.
  void DropExtraObjects(int count);
  // Parse a NUL-terminated text as PDF values onto the operand stack; keywords are SYNTAXERROR.
  void ParseText(const char* text);
  // Decrypt the string on top of the stack with the key of the given object under the string
  // crypt state (nothing while its method is 0).
  void DecryptStackString(int objectNumber, int generation);

  // Security handler, input side (security_handler.cpp, security_r2r4.cpp, security_r5r6.cpp).
  // The states are all zero for a document that is not encrypted; keys are wiped when the
  // document is reset or goes away. ownerRights and the passwords are declared above.
  CRYPTSTATE stringCrypt;
  CRYPTSTATE streamCrypt;
  CRYPTSTATE fileCrypt;  // embedded files
  int encryptMetadata = 1;  // 0: /Type /Metadata streams are stored in the clear

  // AuthenticateEncryption with the trailer's /Encrypt and /ID. Run by OpenFile, and again with
  // the OwnerPassword text when owner rights are needed.
  int OpenEncryption(const char* passwordText);
  // Authenticate with the password against the /Encrypt dictionary (null: not encrypted) and
  // the trailer's /ID, setting the three states and ownerRights: 1, or ENCRYPTED when no
  // password fits or the dictionary is refused; UNDEFINED or TYPECHECK for missing or mistyped
  // entries. A refused run leaves the states as they were.
  int AuthenticateEncryption(const PDFOBJ& encrypt, const PDFOBJ& id, const char* passwordText);
  // The methods of /StrF, /StmF and /EFF (and /CF) into the three states.
  void ReadCryptFilters(const PDFOBJ& encrypt);
  // Decrypt the string on top of the stack (TYPECHECK when it is none) under a state.
  void DecryptStackString(int objectNumber, int generation, const CRYPTSTATE& state);

  // Security handler, output side (security_output.cpp): the states SetupOutputEncryption sets
  // for each write, and the generator of the IVs of strings and in-memory streams.
  CRYPTSTATE outStringCrypt;
  CRYPTSTATE outStreamCrypt;
  CRYPTSTATE outFileCrypt;
  IVGENERATOR outputIv;
  int outEncryptMetadata = 1;  // 0: /Type /Metadata streams are written in the clear

  // Cross-reference sections and the document structure read from them (xref_reader.cpp,
  // xref_sections.cpp, xref_loader.cpp, xref_repair.cpp, pdfdoc_open.cpp, pdfdoc_pages.cpp).
  // The reader also keeps startxref, highestObjectNumber, searchCounter, objectRing,
  // nextNewObject, xrefIsStream, catalog, rootAsRead, fileId, password and versionCode above.
  XREFSECTIONS sections;
  XREFSECTION* newObjectSection = nullptr;  // receives numbers from NewObjectNumber
  int64_t lastTableKeyword = 0;             // where the last table's "xref" keyword ended
  int64_t lastTrailerKeyword = -1;          // where the repair scan last met "trailer"
  std::unordered_set<int32_t> objectStreamsStarted;  // object streams unpacked or being unpacked
  std::unordered_set<int64_t> xrefStreamPositions;  // cross-reference stream objects: never decrypted
  int pageCount = 0;
  std::vector<PDFOBJ> pageList;  // leaves of the page tree in order, built by the first GetPage
  bool pageListBuilt = false;

  // Opens a document on a stream the caller opened; the document owns it from then on. The
  // mode byte selects the profile (bit 5: automatic tagging). A thrown code frees the document.
  static PDFDOC* OpenFile(FILTER* input, const char* passwordText, uint32_t mode);
  // Header, startxref, every section, /Root and /ID.
  int ReadStructure();
  // The /Prev and /XRefStm chain from the startxref offset.
  void ReadChain();
  // After a chain that gave no /Root: the repair scan, and the last trailer dictionary it met.
  void RecoverStructure();
  // After /Root resolved to no dictionary: the repair scan, then the /Root of the file's last
  // trailer; catalog and rootAsRead change only when a catalog is found.
  void RepairCatalog();
  // The loaded entry of a reference (PDFOBJ::LoadReferenced); null only for numbers outside
  // 1..0xFFFFFF or a negative generation.
  XREFENTRY* LoadEntry(int32_t objectNumber, int32_t generation);
  // The newest entry with the number and generation (generation 0 also matches an object in an
  // object stream), or null.
  XREFENTRY* FindXrefEntry(int32_t objectNumber, int32_t generation);
  // A number no section holds yet, and its entry (generation 0, not loaded).
  XREFENTRY* NewObjectNumber(int32_t& objectNumber);
  // The key's value in the newest trailer that has it; null when none does.
  PDFOBJ TrailerGet(PDFNAME* key) const;
  // Page index from 0: the page dictionary, or the number of pages as an integer past the last.
  PDFOBJ GetPage(int index);
  // Whether the catalog's /Pages is a page tree: a node with a /Kids array (an empty one too), or
  // a lone /Type /Page dictionary standing for a tree of one page.
  bool HasPageTree();
  // A reference to the indirect object holding this very value (arrays, dictionaries and strings
  // by body; other values by equality); null when none does. References and null come back.
  PDFOBJ FindReference(const PDFOBJ& value);
  // A new identifier: two equal 16-byte strings digested from the loaded objects.
  void ComputeDocumentId(PDFOBJ& out);
  // Zeroes the writer state of every entry.
  void ClearWriterState();
  // Mends a damaged page tree in memory before a writer takes the pages (every writer runs it):
  // a kid that closes a loop or is no dictionary is cut, a page listed again becomes a copy of its
  // own, direct nodes become objects, /Parent, /Type /Page and every /Count are made to agree with
  // the tree found, and pageCount with them, with one WARNING line. An intact tree is left as it is.
  void RepairPageTree();
  // Forgets the page list, so the next GetPage walks the tree again (after pages change).
  void InvalidatePageList() {
    pageListBuilt = false;
    pageList.clear();
  }
  // Frees the sections, the ring, the page list and the structure values (Close calls it).
  void ReleaseStructure();

  int SearchObjectHeader(int64_t start, const char* keyword);
  int SeekObjectHeader(int64_t position, int32_t objectNumber, int32_t generation);
  int64_t ReadUnsigned();
  int64_t ReadStartXref();
  void DetectXrefKind(int64_t position);
  int ReadXrefTable(int64_t position);
  int ReadXrefStream(int64_t position);
  void LoadObjectStream(int32_t objectNumber);
  // The first value of one member's text in a decoded object stream (null when there is none).
  PDFOBJ ParseObjectStreamMember(uint8_t* text, int64_t length);
  void RebuildXref();
  void RepairObjectAt();
  // A new section at the end of the list; every added entry raises the highest object number.
  XREFSECTION* AppendSection(int32_t first, int32_t count);
  void ReadHeader();
  void BuildPageList();
  // Serializer (writer_serializer.cpp); separatorOwed above is its separator flag.
  int streamCryptObject = 0;  // output number whose key encrypts stream data; 0: none
  int stringCryptObject = 0;  // likewise for strings
  int debugPrinting = 0;      // 1 while DebugPrintObject runs: references keep their own numbers

  // Write one value: flag bit 0 writes stream data after a stream dictionary, bit 1 writes
  // strings in hexadecimal. Containers are written without recursion.
  void WriteObjectValue(const PDFOBJ& value, FILTER* out, int flags);
  // "stream", the stored data (decrypted, re-encrypted for the output) and "endstream".
  void CopyStreamData(const PDFOBJ& stream, FILTER* out);
  // The encryption method for writing the stream: 0 none, 1 RC4, 2 AES.
  int StreamOutputCrypt(const PDFOBJ& stream);
  // The output object number of the object a reference names: 1 or more when it is written, 0
  // when it is a handed-back entry (written as null), -1 when it is not written.
  int ReferenceOutputNumber(const PDFOBJ& reference);
  // The object number written for an output index (writer_numbering.cpp), -1 when none. Outside
  // a write (no output table) an index is its own number.
  int OutputNumber(int outputIndex);
  // Records where the entry's object starts in the output (outputOffsets, by output index) and
  // writes it as "N 0 obj" ... "endobj" when it has an output number. The entry's input position
  // is left alone, so the object can still be loaded.
  void WriteIndirectObject(XREFENTRY* entry, FILTER* out, int flags);
  // Object streams and the cross-reference stream (writer_object_streams.cpp,
  // writer_xref_stream.cpp). PackObjectStreams packs every eligible object of the output table
  // into object streams of at most 100, renumbers the table and records each packed object's
  // place as -256 * stream object number + index in outputOffsets. WriteXrefStream turns the
  // entry's placeholder into the cross-reference stream of the table indices first..first+count-1,
  // the entry standing at position; it writes nothing itself.
  void PackObjectStreams(int linearized);
  // Numbering, packing (option CompressObjects), objects and the closing cross-reference stream
  // with startxref of a plain write under option XRef.
  void WriteWithXrefStream();
  void WriteXrefStream(XREFENTRY* entry, int firstIndex, int count, int64_t position, int64_t previousPosition);
  // A copy of the value (its body shared) under a new object number; the reference to it.
  void NewIndirectObject(PDFOBJ& reference, const PDFOBJ& value);
  std::vector<int64_t> outputOffsets;  // output offset of each written object, by output index
  // The value's serialization with references as they are, to the log under trace bit 0x2.
  void DebugPrintObject(const PDFOBJ& value);
  // Plain writer (writer_walk.cpp, writer_prepare.cpp, writer_numbering.cpp, writer_layout.cpp)
  // and the document edits (pdfdoc_edits.cpp). The walk state and pass stamps are shared by
  // every walk of the document; walks never nest.
  std::vector<WALKFRAME> walkStack;
  int walkMaxDepth = 0;
  PDFOBJ* walkValue = nullptr;  // the current value: a slot that a walk may overwrite
  int walkIndex = 0;
  int walkMarkMode = 0;
  int walkClaimDepth = 0;
  int walkTag = 0;
  uint32_t passStampCounter = 0;
  uint32_t ownerKeyCounter = 0;
  uint32_t sequenceCounter = 0;  // only grows during the document's life
  std::vector<XREFENTRY*> outputTable;  // sorted by CompareOutputOrder
  int mainCount = 0;
  int firstPageCount = 0;  // 0 outside linearization
  PDFOBJ keptId;           // the /ID made for this output
  int jpxStreams = 0;
  int jbig2Streams = 0;

  // Pushes the current value (array, dictionary, reference or string) with index 0.
  void WalkStackPush();
  // 1 with the next value to handle as the current one (its index in walkIndex), 0 when done.
  int WalkStackNext();
  // Collapses the reference chain in the slot (at most kMaxReferenceChain links; a cycle leaves
  // null) and writes a null, boolean, number, keyword or name target inline. The entry whose
  // container value is to be walked, or null when there is none (unloadable entries keep the
  // reference).
  XREFENTRY* CollapseReference(PDFOBJ* slot);
  // The entry of a reference for the writer; an object that fails to load gets one repair scan
  // and one more try, then is null with an INFO line through the log.
  XREFENTRY* LoadForWrite(const PDFOBJ& reference);
  // UNDEFINEDRESULT when the catalog is no dictionary or the page tree holds fewer pages than
  // the input had: such a save would lose the document.
  void CheckNothingLost();

  // Writes the document as a plain PDF into the output, which it takes over, closes and deletes.
  void WriteDocument(FILTER* out);
  // The pre-write walk: chains collapsed, simple objects inlined, filter arrays of one element
  // flattened, JPEG 2000 and JBIG2 streams counted; the catalog loses /Version (folded into the
  // version code) and /Extensions.
  void PrepareObjectsForWrite();
  // Reachability from /Root and the trailer, then the output table.
  void NumberObjectsForWrite();
  // Claims every entry reached first in this pass from the root value with owner key
  // ownerKeyCounter, mark key 13 and the next sequence number.
  void MarkReachable(PDFOBJ* root);
  // Builds and sorts the output table from the writer states (linearized: 1 for the linearizer).
  void AssignOutputNumbers(int linearized);
  // Settles versionCode within the option bounds, raised for the features the output uses.
  void ChooseOutputVersion();
  void WriteHeaderAndObjects();
  // Classic table, trailer, startxref and the end marker.
  void WriteXrefTable();
  // Pushes the name /ID and the output identifier on the operand stack.
  void MakeFileId();

  // Services of later subsystems in the writer's pass order (writer_pending_passes.cpp).
  void AutoTag();
  void RemoveTagging();
  void ConvertColors();
  void ConvertInlineImages();
  void ReplaceLZWStreams();
  void PassPageContents();
  void SubsetCMapsAndAddToUnicode();
  void ConvertFontsToCID();
  void SubsetTrueTypeFonts();
  void SetupOutputEncryption();

  // Document edits by option (pdfdoc_edits.cpp).
  // The objects of an empty document: a page tree, a catalog and a trailer with /Root.
  void BuildEmptyCatalog();
  // A new flat tree (a direct dictionary) with the pairs of the old one and the new pair.
  PDFOBJ InsertNameTreeEntry(const PDFOBJ& tree, const PDFOBJ& key, const PDFOBJ& value);
  // A string as a UTF-16BE text string (FE FF, each byte as the unit 00 byte); others unchanged.
  PDFOBJ MakeUtf16Text(const PDFOBJ& value);

};

// The once-only key of a finding: "ERROR%d,%03d,%d,%d,%d,%d,%d,%d" (kind, code, page, item index,
// item kind, object, generation, item position), then for each of the four texts "|" and the
// text with "\" and "|" escaped by "\", or "|\0" for a null text.
std::string FindingKey(const REPORTREC& record);
