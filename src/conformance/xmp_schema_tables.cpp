// The processor's built-in knowledge of XMP: known namespaces, the recognised RDF syntax names,
// the vocabulary it compares with, the value types, and per XMP edition every property and
// structure field that the XMP edition predefines for the schemas PDF/A allows.
// PDF/A-1 follows the XMP edition of 2004, PDF/A-2 and 3 (and PDF/E) the one of 2005.
#include "conformance/xmp_processor.h"

namespace {

// The masks are bits, not indexes: InternTables tests a row with 1 << edition, so index 0 loads
// the k2004 rows and index 1 the k2005 rows. The lookups use the same edition number as index, so
// kXmp2004 has to be 0 and kXmp2005 has to be 1. A further edition would need the next free bit,
// 4, and a third index.
constexpr int k2004 = 1;
constexpr int k2005 = 2;
// The mask is 3, and both 3 & 1 and 3 & 2 are nonzero, so a kBoth row is loaded for either
// edition. It does not grow by itself: a bit added for a new edition would have to be added here
// or in the rows.
constexpr int kBoth = k2004 | k2005;

// {URI, preferred prefix}; the first 30 rows in this order, the rows of the later schemas after.
constexpr const char* kKnownNamespaces[kXmpKnownNamespaceCount][2] = {
    {"http://www.aiim.org/pdfa/ns/id/", "pdfaid"},
    {"http://www.aiim.org/pdfa/ns/extension/", "pdfaExtension"},
    {"http://www.aiim.org/pdfa/ns/field#", "pdfaField"},
    {"http://www.aiim.org/pdfa/ns/property#", "pdfaProperty"},
    {"http://www.aiim.org/pdfa/ns/schema#", "pdfaSchema"},
    {"http://www.aiim.org/pdfa/ns/type#", "pdfaType"},
    {"adobe:ns:meta/", "x"},
    {"http://ns.adobe.com/exif/1.0/", "exif"},
    {"http://ns.adobe.com/pdf/1.3/", "pdf"},
    {"http://ns.adobe.com/photoshop/1.0/", "photoshop"},
    {"http://ns.adobe.com/tiff/1.0/", "tiff"},
    {"http://ns.adobe.com/xap/1.0/", "xmp"},
    {"http://ns.adobe.com/xap/1.0/bj/", "xmpBJ"},
    {"http://ns.adobe.com/xap/1.0/g/img/", "xapGImg"},
    {"http://ns.adobe.com/xap/1.0/mm/", "xmpMM"},
    {"http://ns.adobe.com/xap/1.0/rights/", "xmpRights"},
    {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "stDim"},
    {"http://ns.adobe.com/xap/1.0/sType/Job#", "stJob"},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "stEvt"},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "stRef"},
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "stVer"},
    {"http://ns.adobe.com/xap/1.0/t/pg/", "xmpTPg"},
    {"http://ns.adobe.com/xmp/Identifier/qual/1.0/", "xmpidq"},
    {"http://purl.org/dc/elements/1.1/", "dc"},
    {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
    {"xml", "xml"},
    {"http://www.aiim.org/pdfe/ns/id/", "pdfe"},
    {"http://www.aiim.org/pdfua/ns/id/", "pdfuaid"},
    {"http://www.npes.org/pdfvt/ns/id/", "pdfvtid"},
    {"http://www.npes.org/pdfx/ns/id/", "pdfxid"},
    {"http://ns.adobe.com/camera-raw-settings/1.0/", "crs"},
    {"http://ns.adobe.com/exif/1.0/aux/", "aux"},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "xmpDM"},
    {"http://ns.adobe.com/xap/1.0/g/", "xapG"},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "stFnt"},
};

// Row, prefix and local name of each prebuilt syntax token, in XMPSYNTAXTOKEN order.
constexpr struct {
  // Index into kKnownNamespaces, from which the token takes its namespace URI. The rdf and xml
  // rows go by named constants and stand at 24 and 25, while the two x tokens use a literal 6. A
  // row inserted above any of these shifts the indexes and gives the tokens another namespace
  // without a compile error.
  int row;
  // Written out here and not read from the namespace row, so it has to be kept equal to the second
  // column of that row by hand.
  const char* prefix;
  // The name without its prefix, spelt exactly as in the syntax, capitals included: rdf:ID and
  // rdf:RDF have them, rdf:about does not. Tokens are stored by position, so a changed order would
  // put a name under the wrong XMPSYNTAXTOKEN value.
  const char* localName;
} kSyntaxTokens[kXmpSyntaxTokenCount] = {
    {kXmpRowRdf, "rdf", "Description"}, {kXmpRowRdf, "rdf", "ID"},       {kXmpRowRdf, "rdf", "RDF"},
    {kXmpRowRdf, "rdf", "about"},       {kXmpRowRdf, "rdf", "aboutEach"}, {kXmpRowRdf, "rdf", "aboutEachPrefix"},
    {kXmpRowRdf, "rdf", "bagID"},       {kXmpRowRdf, "rdf", "datatype"},  {kXmpRowRdf, "rdf", "li"},
    {kXmpRowRdf, "rdf", "nodeID"},      {kXmpRowRdf, "rdf", "parseType"}, {kXmpRowRdf, "rdf", "resource"},
    {kXmpRowRdf, "rdf", "type"},        {6, "x", "xapmeta"},              {6, "x", "xmpmeta"},
    {kXmpRowXml, "xml", "lang"},
};

// Value types by the check they get. Job and Version are structures (stJob and stVer fields),
// as are the structures the 2005 schemas add and the EXIF ones (OECF stands for OECF/SFR).
constexpr struct {
  // The type name without a container prefix, since that is taken off before the group is asked
  // for. "Lang Alt" is listed whole: it is a value type of its own, and the test for "alt " looks
  // only at the start of the string, in lower case. A type used in the tables below but absent
  // here would be sought among the types the packet declares, and would end in finding 108 if it
  // is not there either.
  const char* name;
  // Selects the branch in CheckValue. Types may share a group: Text, Integer and Boolean are all
  // kXmpTypeSimple, and HasFormOfType then tells them apart by name. A type under kXmpTypeStruct
  // also needs rows in kStructFields; without them its fields are found only by name alone or in
  // the packet's declarations, and are otherwise taken out of the value.
  int group;
} kValueTypes[] = {
    {"AgentName", kXmpTypeSimple},     {"Boolean", kXmpTypeSimple},        {"Date", kXmpTypeDate},
    {"Dimensions", kXmpTypeStruct},    {"Integer", kXmpTypeSimple},        {"Job", kXmpTypeStruct},
    {"Lang Alt", kXmpTypeLangAlt},     {"Locale", kXmpTypeSimple},         {"MIMEType", kXmpTypeSimple},
    {"ProperName", kXmpTypeSimple},    {"Rational", kXmpTypeSimple},       {"Real", kXmpTypeSimple},
    {"RenditionClass", kXmpTypeSimple}, {"ResourceEvent", kXmpTypeStruct}, {"ResourceRef", kXmpTypeStruct},
    {"Text", kXmpTypeSimple},          {"Thumbnail", kXmpTypeStruct},      {"URI", kXmpTypeUri},
    {"URL", kXmpTypeUri},              {"Units", kXmpTypeSimple},          {"Version", kXmpTypeStruct},
    {"XPath", kXmpTypeSimple},         {"Schema", kXmpTypeSchema},         {"Font", kXmpTypeStruct},
    {"Colorant", kXmpTypeStruct},      {"Marker", kXmpTypeStruct},         {"Media", kXmpTypeStruct},
    {"ProjectLink", kXmpTypeStruct},   {"ResampleStretch", kXmpTypeStruct}, {"Time", kXmpTypeStruct},
    {"Timecode", kXmpTypeStruct},      {"BeatSpliceStretch", kXmpTypeStruct},
    {"TimeScaleStretch", kXmpTypeStruct}, {"OECF", kXmpTypeStruct},  {"CFAPattern", kXmpTypeStruct},
    {"DeviceSettings", kXmpTypeStruct},   {"Flash", kXmpTypeStruct},
};

// One predefined property. If its type differed between the editions it would take two rows with
// disjoint masks, which works because each edition is loaded into a table of its own.
struct PROPERTYROW {
  // Tested with &, so one common bit is enough to load the row. A k2005 row such as pdf:Trapped is
  // unknown under the 2004 edition: PropertyType then turns to the packet's own declarations, and
  // without one CheckKnownProperty reports 99 and takes the property out.
  int editions;
  // Prefix, colon and local name in one string, the form in which predicates are looked up. The
  // prefix has to be the preferred one from kKnownNamespaces; a misspelt one compiles but leaves a
  // row that the intended property does not match.
  const char* name;
  // Either a name from kValueTypes or "bag ", "seq " or "alt " followed by one. The container word
  // takes exactly four characters with its space, because CheckContainerItems reads the item type
  // at valueType + 4: "seq Date" gives "Date", and each item is then checked as a date.
  const char* type;
};

// Rows are found by name once loaded, so their order has no meaning, but a name should stand only
// once per edition: emplace keeps the first entry and ignores a second one with another type. For
// exif a missing row costs less than elsewhere, because CheckKnownProperty lets an unlisted exif
// name pass without checking its value.
constexpr PROPERTYROW kProperties[] = {
    {kBoth, "pdfaid:amd", "Text"},
    {kBoth, "pdfaid:conformance", "Text"},
    {kBoth, "pdfaid:part", "Integer"},
    {k2005, "pdfaid:corr", "Text"},
    {kBoth, "dc:contributor", "bag ProperName"},
    {kBoth, "dc:coverage", "Text"},
    {kBoth, "dc:creator", "seq ProperName"},
    {kBoth, "dc:date", "seq Date"},
    {kBoth, "dc:description", "Lang Alt"},
    {kBoth, "dc:format", "MIMEType"},
    {kBoth, "dc:identifier", "Text"},
    {kBoth, "dc:language", "bag Locale"},
    {kBoth, "dc:publisher", "bag ProperName"},
    {kBoth, "dc:relation", "bag Text"},
    {kBoth, "dc:rights", "Lang Alt"},
    {kBoth, "dc:source", "Text"},
    {kBoth, "dc:subject", "bag Text"},
    {kBoth, "dc:title", "Lang Alt"},
    {kBoth, "dc:type", "bag Text"},
    {kBoth, "xmp:Advisory", "bag XPath"},
    {kBoth, "xmp:BaseURL", "URL"},
    {kBoth, "xmp:CreateDate", "Date"},
    {kBoth, "xmp:CreatorTool", "AgentName"},
    {kBoth, "xmp:Identifier", "bag Text"},
    {kBoth, "xmp:Label", "Text"},
    {kBoth, "xmp:MetadataDate", "Date"},
    {kBoth, "xmp:ModifyDate", "Date"},
    {kBoth, "xmp:Nickname", "Text"},
    {k2005, "xmp:Rating", "Integer"},
    {kBoth, "xmp:Thumbnails", "alt Thumbnail"},
    {kBoth, "xmpRights:Certificate", "URL"},
    {kBoth, "xmpRights:Marked", "Boolean"},
    {kBoth, "xmpRights:Owner", "bag ProperName"},
    {kBoth, "xmpRights:UsageTerms", "Lang Alt"},
    {kBoth, "xmpRights:WebStatement", "URL"},
    {kBoth, "xmpMM:DerivedFrom", "ResourceRef"},
    {kBoth, "xmpMM:DocumentID", "URI"},
    {kBoth, "xmpMM:History", "seq ResourceEvent"},
    {kBoth, "xmpMM:ManagedFrom", "ResourceRef"},
    {kBoth, "xmpMM:Manager", "AgentName"},
    {kBoth, "xmpMM:ManagerVariant", "Text"},
    {kBoth, "xmpMM:ManageTo", "URI"},
    {kBoth, "xmpMM:ManageUI", "URI"},
    {kBoth, "xmpMM:RenditionClass", "RenditionClass"},
    {kBoth, "xmpMM:RenditionParams", "Text"},
    {kBoth, "xmpMM:VersionID", "Text"},
    {kBoth, "xmpMM:Versions", "seq Version"},
    {kBoth, "xmpMM:InstanceID", "URI"},
    {kBoth, "xmpMM:LastURL", "URL"},
    {kBoth, "xmpMM:RenditionOf", "ResourceRef"},
    {kBoth, "xmpMM:SaveID", "Integer"},
    {kBoth, "xmpBJ:JobRef", "bag Job"},
    {kBoth, "xmpTPg:MaxPageSize", "Dimensions"},
    {kBoth, "xmpTPg:NPages", "Integer"},
    {k2005, "xmpTPg:Fonts", "bag Font"},
    {k2005, "xmpTPg:Colorants", "seq Colorant"},
    {k2005, "xmpTPg:PlateNames", "seq Text"},
    {kBoth, "pdf:Keywords", "Text"},
    {kBoth, "pdf:PDFVersion", "Text"},
    {kBoth, "pdf:Producer", "AgentName"},
    {k2005, "pdf:Trapped", "Boolean"},
    {kBoth, "photoshop:AuthorsPosition", "Text"},
    {kBoth, "photoshop:CaptionWriter", "ProperName"},
    {kBoth, "photoshop:Category", "Text"},
    {kBoth, "photoshop:City", "Text"},
    {kBoth, "photoshop:Country", "Text"},
    {kBoth, "photoshop:Credit", "Text"},
    {kBoth, "photoshop:DateCreated", "Date"},
    {kBoth, "photoshop:Headline", "Text"},
    {kBoth, "photoshop:Instructions", "Text"},
    {kBoth, "photoshop:Source", "Text"},
    {kBoth, "photoshop:State", "Text"},
    {kBoth, "photoshop:SupplementalCategories", "bag Text"},
    {kBoth, "photoshop:TransmissionReference", "Text"},
    {kBoth, "photoshop:Urgency", "Integer"},
    {kBoth, "tiff:Artist", "ProperName"},
    {kBoth, "tiff:BitsPerSample", "seq Integer"},
    {kBoth, "tiff:Compression", "Integer"},
    {kBoth, "tiff:Copyright", "Lang Alt"},
    {kBoth, "tiff:DateTime", "Date"},
    {kBoth, "tiff:ImageDescription", "Lang Alt"},
    {kBoth, "tiff:ImageLength", "Integer"},
    {kBoth, "tiff:ImageWidth", "Integer"},
    {kBoth, "tiff:Make", "ProperName"},
    {kBoth, "tiff:Model", "ProperName"},
    {kBoth, "tiff:Orientation", "Integer"},
    {kBoth, "tiff:PhotometricInterpretation", "Integer"},
    {kBoth, "tiff:PlanarConfiguration", "Integer"},
    {kBoth, "tiff:PrimaryChromaticities", "seq Rational"},
    {kBoth, "tiff:ReferenceBlackWhite", "seq Rational"},
    {kBoth, "tiff:ResolutionUnit", "Integer"},
    {kBoth, "tiff:SamplesPerPixel", "Integer"},
    {kBoth, "tiff:Software", "AgentName"},
    {kBoth, "tiff:TransferFunction", "seq Integer"},
    {kBoth, "tiff:WhitePoint", "seq Rational"},
    {kBoth, "tiff:XResolution", "Rational"},
    {kBoth, "tiff:YCbCrCoefficients", "seq Rational"},
    {kBoth, "tiff:YCbCrPositioning", "Integer"},
    {kBoth, "tiff:YCbCrSubSampling", "seq Integer"},
    {kBoth, "tiff:YResolution", "Rational"},
    {kBoth, "pdfaExtension:schemas", "bag Schema"},
    {kBoth, "exif:ExifVersion", "Text"},
    {kBoth, "exif:FlashpixVersion", "Text"},
    {kBoth, "exif:ColorSpace", "Integer"},
    {kBoth, "exif:ComponentsConfiguration", "seq Integer"},
    {kBoth, "exif:CompressedBitsPerPixel", "Rational"},
    {kBoth, "exif:PixelXDimension", "Integer"},
    {kBoth, "exif:PixelYDimension", "Integer"},
    {kBoth, "exif:MakerNote", "Text"},
    {kBoth, "exif:UserComment", "Lang Alt"},
    {kBoth, "exif:RelatedSoundFile", "Text"},
    {kBoth, "exif:DateTimeOriginal", "Date"},
    {kBoth, "exif:DateTimeDigitized", "Date"},
    {kBoth, "exif:ExposureTime", "Rational"},
    {kBoth, "exif:FNumber", "Rational"},
    {kBoth, "exif:ExposureProgram", "Integer"},
    {kBoth, "exif:SpectralSensitivity", "Text"},
    {kBoth, "exif:ISOSpeedRatings", "seq Integer"},
    {kBoth, "exif:OECF", "OECF"},
    {kBoth, "exif:ShutterSpeedValue", "Rational"},
    {kBoth, "exif:ApertureValue", "Rational"},
    {kBoth, "exif:BrightnessValue", "Rational"},
    {kBoth, "exif:ExposureBiasValue", "Rational"},
    {kBoth, "exif:MaxApertureValue", "Rational"},
    {kBoth, "exif:SubjectDistance", "Rational"},
    {kBoth, "exif:MeteringMode", "Integer"},
    {kBoth, "exif:LightSource", "Integer"},
    {kBoth, "exif:Flash", "Flash"},
    {kBoth, "exif:FocalLength", "Rational"},
    {kBoth, "exif:SubjectArea", "seq Integer"},
    {kBoth, "exif:FlashEnergy", "Rational"},
    {kBoth, "exif:SpatialFrequencyResponse", "OECF"},
    {kBoth, "exif:FocalPlaneXResolution", "Rational"},
    {kBoth, "exif:FocalPlaneYResolution", "Rational"},
    {kBoth, "exif:FocalPlaneResolutionUnit", "Integer"},
    {kBoth, "exif:SubjectLocation", "seq Integer"},
    {kBoth, "exif:ExposureIndex", "Rational"},
    {kBoth, "exif:SensingMethod", "Integer"},
    {kBoth, "exif:FileSource", "Integer"},
    {kBoth, "exif:SceneType", "Integer"},
    {kBoth, "exif:CFAPattern", "CFAPattern"},
    {kBoth, "exif:CustomRendered", "Integer"},
    {kBoth, "exif:ExposureMode", "Integer"},
    {kBoth, "exif:WhiteBalance", "Integer"},
    {kBoth, "exif:DigitalZoomRatio", "Rational"},
    {kBoth, "exif:FocalLengthIn35mmFilm", "Integer"},
    {kBoth, "exif:SceneCaptureType", "Integer"},
    {kBoth, "exif:GainControl", "Integer"},
    {kBoth, "exif:Contrast", "Integer"},
    {kBoth, "exif:Saturation", "Integer"},
    {kBoth, "exif:Sharpness", "Integer"},
    {kBoth, "exif:DeviceSettingDescription", "DeviceSettings"},
    {kBoth, "exif:SubjectDistanceRange", "Integer"},
    {kBoth, "exif:ImageUniqueID", "Text"},
    {kBoth, "exif:GPSVersionID", "Text"},
    {kBoth, "exif:GPSLatitude", "Text"},
    {kBoth, "exif:GPSLongitude", "Text"},
    {kBoth, "exif:GPSAltitudeRef", "Integer"},
    {kBoth, "exif:GPSAltitude", "Rational"},
    {kBoth, "exif:GPSTimeStamp", "Date"},
    {kBoth, "exif:GPSSatellites", "Text"},
    {kBoth, "exif:GPSStatus", "Text"},
    {kBoth, "exif:GPSMeasureMode", "Text"},
    {kBoth, "exif:GPSDOP", "Rational"},
    {kBoth, "exif:GPSSpeedRef", "Text"},
    {kBoth, "exif:GPSSpeed", "Rational"},
    {kBoth, "exif:GPSTrackRef", "Text"},
    {kBoth, "exif:GPSTrack", "Rational"},
    {kBoth, "exif:GPSImgDirectionRef", "Text"},
    {kBoth, "exif:GPSImgDirection", "Rational"},
    {kBoth, "exif:GPSMapDatum", "Text"},
    {kBoth, "exif:GPSDestLatitude", "Text"},
    {kBoth, "exif:GPSDestLongitude", "Text"},
    {kBoth, "exif:GPSDestBearingRef", "Text"},
    {kBoth, "exif:GPSDestBearing", "Rational"},
    {kBoth, "exif:GPSDestDistanceRef", "Text"},
    {kBoth, "exif:GPSDestDistance", "Rational"},
    {kBoth, "exif:GPSProcessingMethod", "Text"},
    {kBoth, "exif:GPSAreaInformation", "Text"},
    {kBoth, "exif:GPSDifferential", "Integer"},
    {kBoth, "crs:AutoBrightness", "Boolean"},
    {kBoth, "crs:AutoContrast", "Boolean"},
    {kBoth, "crs:AutoExposure", "Boolean"},
    {kBoth, "crs:AutoShadows", "Boolean"},
    {kBoth, "crs:BlueHue", "Integer"},
    {kBoth, "crs:BlueSaturation", "Integer"},
    {kBoth, "crs:Brightness", "Integer"},
    {kBoth, "crs:CameraProfile", "Text"},
    {kBoth, "crs:ChromaticAberrationB", "Integer"},
    {kBoth, "crs:ChromaticAberrationR", "Integer"},
    {kBoth, "crs:ColorNoiseReduction", "Integer"},
    {kBoth, "crs:Contrast", "Integer"},
    {kBoth, "crs:CropTop", "Real"},
    {kBoth, "crs:CropLeft", "Real"},
    {kBoth, "crs:CropBottom", "Real"},
    {kBoth, "crs:CropRight", "Real"},
    {kBoth, "crs:CropAngle", "Real"},
    {kBoth, "crs:CropWidth", "Real"},
    {kBoth, "crs:CropHeight", "Real"},
    {kBoth, "crs:CropUnits", "Integer"},
    {kBoth, "crs:Exposure", "Real"},
    {kBoth, "crs:GreenHue", "Integer"},
    {kBoth, "crs:GreenSaturation", "Integer"},
    {kBoth, "crs:HasCrop", "Boolean"},
    {kBoth, "crs:HasSettings", "Boolean"},
    {kBoth, "crs:LuminanceSmoothing", "Integer"},
    {kBoth, "crs:RawFileName", "Text"},
    {kBoth, "crs:RedHue", "Integer"},
    {kBoth, "crs:RedSaturation", "Integer"},
    {kBoth, "crs:Saturation", "Integer"},
    {kBoth, "crs:Shadows", "Integer"},
    {kBoth, "crs:ShadowTint", "Integer"},
    {kBoth, "crs:Sharpness", "Integer"},
    {kBoth, "crs:Temperature", "Integer"},
    {kBoth, "crs:Tint", "Integer"},
    {kBoth, "crs:ToneCurve", "seq Text"},
    {kBoth, "crs:ToneCurveName", "Text"},
    {kBoth, "crs:Version", "Text"},
    {kBoth, "crs:VignetteAmount", "Integer"},
    {kBoth, "crs:VignetteMidpoint", "Integer"},
    {kBoth, "crs:WhiteBalance", "Text"},
    {k2005, "aux:Lens", "Text"},
    {k2005, "aux:SerialNumber", "Text"},
    {k2005, "xmpDM:absPeakAudioFilePath", "URI"},
    {k2005, "xmpDM:album", "Text"},
    {k2005, "xmpDM:altTapeName", "Text"},
    {k2005, "xmpDM:altTimecode", "Timecode"},
    {k2005, "xmpDM:artist", "Text"},
    {k2005, "xmpDM:audioModDate", "Date"},
    {k2005, "xmpDM:audioChannelType", "Text"},
    {k2005, "xmpDM:audioCompressor", "Text"},
    {k2005, "xmpDM:audioSampleRate", "Integer"},
    {k2005, "xmpDM:audioSampleType", "Text"},
    {k2005, "xmpDM:beatSpliceParams", "BeatSpliceStretch"},
    {k2005, "xmpDM:composer", "Text"},
    {k2005, "xmpDM:contributedMedia", "bag Media"},
    {k2005, "xmpDM:copyright", "Text"},
    {k2005, "xmpDM:duration", "Time"},
    {k2005, "xmpDM:engineer", "Text"},
    {k2005, "xmpDM:fileDataRate", "Rational"},
    {k2005, "xmpDM:genre", "Text"},
    {k2005, "xmpDM:instrument", "Text"},
    {k2005, "xmpDM:introTime", "Time"},
    {k2005, "xmpDM:key", "Text"},
    {k2005, "xmpDM:logComment", "Text"},
    {k2005, "xmpDM:loop", "Boolean"},
    {k2005, "xmpDM:numberOfBeats", "Real"},
    {k2005, "xmpDM:markers", "seq Marker"},
    {k2005, "xmpDM:metadataModDate", "Date"},
    {k2005, "xmpDM:outCue", "Time"},
    {k2005, "xmpDM:projectRef", "ProjectLink"},
    {k2005, "xmpDM:pullDown", "Text"},
    {k2005, "xmpDM:relativePeakAudioFilePath", "URI"},
    {k2005, "xmpDM:relativeTimestamp", "Time"},
    {k2005, "xmpDM:releaseDate", "Date"},
    {k2005, "xmpDM:resampleParams", "ResampleStretch"},
    {k2005, "xmpDM:scaleType", "Text"},
    {k2005, "xmpDM:scene", "Text"},
    {k2005, "xmpDM:shotDate", "Date"},
    {k2005, "xmpDM:shotLocation", "Text"},
    {k2005, "xmpDM:shotName", "Text"},
    {k2005, "xmpDM:speakerPlacement", "Text"},
    {k2005, "xmpDM:startTimecode", "Timecode"},
    {k2005, "xmpDM:stretchMode", "Text"},
    {k2005, "xmpDM:tapeName", "Text"},
    {k2005, "xmpDM:tempo", "Real"},
    {k2005, "xmpDM:timeScaleParams", "TimeScaleStretch"},
    {k2005, "xmpDM:timeSignature", "Text"},
    {k2005, "xmpDM:trackNumber", "Integer"},
    {k2005, "xmpDM:videoAlphaMode", "Text"},
    {k2005, "xmpDM:videoAlphaPremultipleColor", "Colorant"},
    {k2005, "xmpDM:videoAlphaUnityIsTransparent", "Boolean"},
    {k2005, "xmpDM:videoColorSpace", "Text"},
    {k2005, "xmpDM:videoCompressor", "Text"},
    {k2005, "xmpDM:videoFieldOrder", "Text"},
    {k2005, "xmpDM:videoFrameRate", "Text"},
    {k2005, "xmpDM:videoFrameSize", "Dimensions"},
    {k2005, "xmpDM:videoModDate", "Date"},
    {k2005, "xmpDM:videoPixelAspectRatio", "Rational"},
    {k2005, "xmpDM:videoPixelDepth", "Text"},
};

// {editions, structure, field, type}. A field name met in two structures (xmpDM:duration is a
// Text of a Marker and a Time of a Media) is looked up with its structure first.
constexpr struct {
  // The same masks as in kProperties. A field has to cover the editions of the properties that use
  // its structure: Font and Colorant are k2005 like xmpTPg:Fonts and xmpTPg:Colorants, while
  // Dimensions is kBoth because xmpTPg:MaxPageSize is.
  int editions;
  // The structure's name as in kValueTypes, or nullptr for a field tied to no structure. The one
  // such row is xmpidq:Scheme, a qualifier that can stand beside an rdf:value; it enters only the
  // table that goes by field name alone.
  const char* structure;
  // May recur under several structures, as exif:Columns and exif:Rows do under OECF, CFAPattern
  // and DeviceSettings. Where the types differ the order of the rows counts, because the first one
  // loaded becomes the type by name alone: for exif:Values that is the "seq Rational" of OECF, not
  // the "seq Integer" of CFAPattern.
  const char* name;
  // Follows the same form as the type of a property and may name another structure. stVer:event is
  // a ResourceEvent, so checking a Version leads from CheckStructFields through CheckValue into
  // CheckStructFields again, one level deeper.
  const char* type;
} kStructFields[] = {
    {kBoth, "Dimensions", "stDim:w", "Real"},
    {kBoth, "Dimensions", "stDim:h", "Real"},
    {kBoth, "Dimensions", "stDim:unit", "Units"},
    {kBoth, "Thumbnail", "xapGImg:height", "Integer"},
    {kBoth, "Thumbnail", "xapGImg:width", "Integer"},
    {kBoth, "Thumbnail", "xapGImg:format", "Text"},
    {kBoth, "Thumbnail", "xapGImg:image", "Text"},
    {kBoth, "ResourceEvent", "stEvt:action", "Text"},
    {kBoth, "ResourceEvent", "stEvt:instanceID", "URI"},
    {kBoth, "ResourceEvent", "stEvt:parameters", "Text"},
    {kBoth, "ResourceEvent", "stEvt:softwareAgent", "AgentName"},
    {kBoth, "ResourceEvent", "stEvt:when", "Date"},
    {kBoth, "ResourceRef", "stRef:instanceID", "URI"},
    {kBoth, "ResourceRef", "stRef:documentID", "URI"},
    {kBoth, "ResourceRef", "stRef:versionID", "Text"},
    {kBoth, "ResourceRef", "stRef:renditionClass", "RenditionClass"},
    {kBoth, "ResourceRef", "stRef:renditionParams", "Text"},
    {kBoth, "ResourceRef", "stRef:manager", "AgentName"},
    {kBoth, "ResourceRef", "stRef:managerVariant", "Text"},
    {kBoth, "ResourceRef", "stRef:manageTo", "URI"},
    {kBoth, "ResourceRef", "stRef:manageUI", "URI"},
    {kBoth, "Version", "stVer:comments", "Text"},
    {kBoth, "Version", "stVer:event", "ResourceEvent"},
    {kBoth, "Version", "stVer:modifyDate", "Date"},
    {kBoth, "Version", "stVer:modifier", "ProperName"},
    {kBoth, "Version", "stVer:version", "Text"},
    {kBoth, "Job", "stJob:name", "Text"},
    {kBoth, "Job", "stJob:id", "Text"},
    {kBoth, "Job", "stJob:url", "URL"},
    {kBoth, nullptr, "xmpidq:Scheme", "Text"},
    {kBoth, "OECF", "exif:Columns", "Integer"},
    {kBoth, "OECF", "exif:Rows", "Integer"},
    {kBoth, "OECF", "exif:Names", "seq Text"},
    {kBoth, "OECF", "exif:Values", "seq Rational"},
    {kBoth, "CFAPattern", "exif:Columns", "Integer"},
    {kBoth, "CFAPattern", "exif:Rows", "Integer"},
    {kBoth, "CFAPattern", "exif:Values", "seq Integer"},
    {kBoth, "DeviceSettings", "exif:Columns", "Integer"},
    {kBoth, "DeviceSettings", "exif:Rows", "Integer"},
    {kBoth, "DeviceSettings", "exif:Settings", "seq Text"},
    {kBoth, "Flash", "exif:Fired", "Boolean"},
    {kBoth, "Flash", "exif:Return", "Integer"},
    {kBoth, "Flash", "exif:Mode", "Integer"},
    {kBoth, "Flash", "exif:Function", "Boolean"},
    {kBoth, "Flash", "exif:RedEyeMode", "Boolean"},
    {k2005, "Font", "stFnt:fontName", "Text"},
    {k2005, "Font", "stFnt:fontFamily", "Text"},
    {k2005, "Font", "stFnt:fontFace", "Text"},
    {k2005, "Font", "stFnt:fontType", "Text"},
    {k2005, "Font", "stFnt:versionString", "Text"},
    {k2005, "Font", "stFnt:composite", "Boolean"},
    {k2005, "Font", "stFnt:fontFileName", "Text"},
    {k2005, "Font", "stFnt:childFontFiles", "seq Text"},
    {k2005, "Colorant", "xapG:swatchName", "Text"},
    {k2005, "Colorant", "xapG:mode", "Text"},
    {k2005, "Colorant", "xapG:type", "Text"},
    {k2005, "Colorant", "xapG:cyan", "Real"},
    {k2005, "Colorant", "xapG:magenta", "Real"},
    {k2005, "Colorant", "xapG:yellow", "Real"},
    {k2005, "Colorant", "xapG:black", "Real"},
    {k2005, "Colorant", "xapG:red", "Integer"},
    {k2005, "Colorant", "xapG:green", "Integer"},
    {k2005, "Colorant", "xapG:blue", "Integer"},
    {k2005, "Colorant", "xapG:L", "Real"},
    {k2005, "Colorant", "xapG:A", "Integer"},
    {k2005, "Colorant", "xapG:B", "Integer"},
    {k2005, "Marker", "xmpDM:comment", "Text"},
    {k2005, "Marker", "xmpDM:duration", "Text"},
    {k2005, "Marker", "xmpDM:location", "URI"},
    {k2005, "Marker", "xmpDM:name", "Text"},
    {k2005, "Marker", "xmpDM:startTime", "Text"},
    {k2005, "Marker", "xmpDM:target", "Text"},
    {k2005, "Marker", "xmpDM:type", "Text"},
    {k2005, "Media", "xmpDM:duration", "Time"},
    {k2005, "Media", "xmpDM:managed", "Boolean"},
    {k2005, "Media", "xmpDM:path", "URI"},
    {k2005, "Media", "xmpDM:startTime", "Time"},
    {k2005, "Media", "xmpDM:track", "Text"},
    {k2005, "Media", "xmpDM:webStatement", "URI"},
    {k2005, "ProjectLink", "xmpDM:path", "URI"},
    {k2005, "ProjectLink", "xmpDM:type", "Text"},
    {k2005, "ResampleStretch", "xmpDM:quality", "Text"},
    {k2005, "Time", "xmpDM:scale", "Rational"},
    {k2005, "Time", "xmpDM:value", "Integer"},
    {k2005, "Timecode", "xmpDM:timeFormat", "Text"},
    {k2005, "Timecode", "xmpDM:timeValue", "Text"},
    {k2005, "BeatSpliceStretch", "xmpDM:riseInDecibel", "Real"},
    {k2005, "BeatSpliceStretch", "xmpDM:riseInTimeDuration", "Time"},
    {k2005, "BeatSpliceStretch", "xmpDM:useFileBeatsMarker", "Boolean"},
    {k2005, "TimeScaleStretch", "xmpDM:frameOverlappingPercentage", "Real"},
    {k2005, "TimeScaleStretch", "xmpDM:frameSize", "Real"},
    {k2005, "TimeScaleStretch", "xmpDM:quality", "Text"},
};

}  // namespace

// Turns the constant tables into lookup tables of interned strings. The validation compares
// predicates and qualifiers with == on pointers, so the strings here and those of the packet have
// to come from the same Intern; a plain literal with the same letters would not match. It has to
// run before the first lookup, because the vocabulary, the syntax tokens and the type tables get
// their contents here.
void XMPPROCESSOR::InternTables() {
  // This loop comes first because the syntax tokens below copy their namespace pointers from
  // knownNamespaces. The count has to equal the number of rows written: more rows than the count
  // do not compile, but fewer leave null pointers that would be handed to Intern.
  for (int row = 0; row < kXmpKnownNamespaceCount; ++row) {
    knownNamespaces[row].first = Intern(kKnownNamespaces[row][0]);
    knownNamespaces[row].second = Intern(kKnownNamespaces[row][1]);
    // Leads from a URI back to its row, and so to the preferred prefix. The URI is the key because
    // XML lets a packet bind any prefix it likes to a namespace.
    namespaceRows_.emplace(knownNamespaces[row].first, row);
  }
  for (int i = 0; i < kXmpSyntaxTokenCount; ++i) {
    XMPTOKEN& token = syntaxTokens[i];
    // Every prebuilt token is marked as a start tag, even names that RDF/XML writes as attributes,
    // such as rdf:about, rdf:parseType and xml:lang. The kind therefore says nothing about where
    // such a name may stand.
    token.kind = kXmpStartTag;
    // Both prefixes are one pointer here, as for a name written with its preferred prefix. In a
    // packet the two may differ.
    token.prefix = token.preferredPrefix = Intern(kSyntaxTokens[i].prefix);
    // An XML name is identified by its namespace and local name, so the token takes the pointer
    // the namespace table already holds and spells no URI a second time.
    token.nameSpace = knownNamespaces[kSyntaxTokens[i].row].first;
    token.localName = Intern(kSyntaxTokens[i].localName);
  }
  XMPVOCABULARY& v = vocabulary;
  v.xml = Intern("xml");
  v.xmlns = Intern("xmlns");
  v.lang = Intern("lang");
  // With a capital R this is the value of rdf:parseType that makes an element's content a node of
  // its own. It is a different string from v.resource below, and a mix-up of the two would compile
  // and simply match nothing.
  v.resourceParseType = Intern("Resource");
  // The predicate that tells what a node is. MakeOneItemContainer writes a triple with it and one
  // of the three container names below as object, and CheckContainerItems reads that object to
  // learn the kind of container.
  v.rdfType = Intern("rdf:type");
  v.rdfAlt = Intern("rdf:Alt");
  v.rdfBag = Intern("rdf:Bag");
  v.rdfSeq = Intern("rdf:Seq");
  // Holds the actual value when a property carries qualifiers and so had to become a node.
  // CheckValue follows it for simple types, URIs and dates.
  v.rdfValue = Intern("rdf:value");
  // Together with v.resource this is a qualifier that marks a triple's object as a node and not as
  // text. The checks test for both, since a structure or container may come with either.
  v.blank = Intern("blank");
  v.resource = Intern("resource");
  v.type = Intern("type");
  // Qualifier of an item in a language alternative. CheckValue accepts the alternative only if its
  // first item carries it, so a text wrapped as a repair is given it as well.
  v.xDefault = Intern("x-default");
  // Qualifier of a plain text value. Only a value marked so is wrapped into a container as a
  // repair; a text with another qualifier gets a kind-4 finding instead.
  v.textLang = Intern("text-lang");
  v.empty = Intern("");
  // Written over a triple's subject to take the triple out of its node: it no longer belongs to
  // the node's id, so a walk over that node's fields does not meet it again.
  v.deleted = Intern("?deleted?");
  // The property under which a packet describes schemas of its own. The names from here to
  // v.fieldDescription follow the nesting PDF/A gives these descriptions: a schema lists
  // properties and value types, and a value type lists fields.
  v.extensionSchemas = Intern("pdfaExtension:schemas");
  v.schemaPrefix = Intern("pdfaSchema:prefix");
  v.schemaSchema = Intern("pdfaSchema:schema");
  v.schemaNamespaceUri = Intern("pdfaSchema:namespaceURI");
  v.schemaProperty = Intern("pdfaSchema:property");
  // Three names here end in valueType and have two meanings. Under a schema it holds the
  // descriptions of new types, while under a property or a field it names the type which that
  // property or field has.
  v.schemaValueType = Intern("pdfaSchema:valueType");
  v.propertyCategory = Intern("pdfaProperty:category");
  v.propertyDescription = Intern("pdfaProperty:description");
  v.propertyName = Intern("pdfaProperty:name");
  v.propertyValueType = Intern("pdfaProperty:valueType");
  v.typePrefix = Intern("pdfaType:prefix");
  v.typeDescription = Intern("pdfaType:description");
  v.typeField = Intern("pdfaType:field");
  v.typeType = Intern("pdfaType:type");
  v.typeNamespaceUri = Intern("pdfaType:namespaceURI");
  v.fieldName = Intern("pdfaField:name");
  v.fieldValueType = Intern("pdfaField:valueType");
  v.fieldDescription = Intern("pdfaField:description");
  // ReadPdfaIdentification compares predicates with these two pointers. Both names are rows of
  // kProperties too, so the values also go through the ordinary type check.
  v.pdfaidConformance = Intern("pdfaid:conformance");
  v.pdfaidPart = Intern("pdfaid:part");
  // From here on come the XMP counterparts of the PDF document information entries: Title is
  // dc:title, Author dc:creator, Subject dc:description and Creator xmp:CreatorTool. Only
  // xmp:MetadataDate has no such entry.
  v.dcTitle = Intern("dc:title");
  v.dcCreator = Intern("dc:creator");
  v.dcDescription = Intern("dc:description");
  v.pdfKeywords = Intern("pdf:Keywords");
  v.xmpCreatorTool = Intern("xmp:CreatorTool");
  v.pdfProducer = Intern("pdf:Producer");
  v.xmpCreateDate = Intern("xmp:CreateDate");
  v.xmpModifyDate = Intern("xmp:ModifyDate");
  v.xmpMetadataDate = Intern("xmp:MetadataDate");
  v.pdfTrapped = Intern("pdf:Trapped");
  // Has no row in kProperties. CheckKnownProperty accepts it by this pointer, as a Text, and only
  // when checkMode is 2; in mode 1 it passes only if the packet declares it.
  v.pdfeVersion = Intern("pdfe:ISO_PDFEVersion");

  // The groups do not depend on the edition. A type that only the 2005 schemas use is harmless
  // under 2004, since no row loaded for that edition asks for it.
  for (const auto& type : kValueTypes) valueGroups_.emplace(Intern(type.name), type.group);
  // Each edition gets complete tables, so a lookup needs the edition index and no mask test. A
  // kBoth row is entered in both.
  for (int edition = 0; edition < kXmpEditionCount; ++edition) {
    const int bit = 1 << edition;
    for (const PROPERTYROW& row : kProperties)
      if (row.editions & bit) builtinProperties_[edition].emplace(Intern(row.name), Intern(row.type));
    for (const auto& row : kStructFields) {
      if (!(row.editions & bit)) continue;
      const char* name = Intern(row.name);
      const char* type = Intern(row.type);
      // Used when the structure is not known or does not list the field. Marker stands before
      // Media, so xmpDM:duration alone gives Text.
      builtinFields_[edition].emplace(name, type);  // the first structure's type by name alone
      // The structure's name joins the key so that equal field names stay apart: with Media,
      // xmpDM:duration gives Time. Rows without a structure are left out, which also keeps a null
      // pointer from reaching Intern.
      if (row.structure) builtinOwnedFields_[edition].emplace(KEY(Intern(row.structure), name), type);
    }
  }
}
