// The dialogpack stand-in: it holds every template, menu bar, string, icon and
// bitmap that linkwarden, handsetkit and shellpanel name, with the controls and
// commands their code addresses; the layouts of one dialog carry the same
// controls; and a missing library, template, menu bar, string or icon fails as
// the programs expect.
//
// The ids below are written out as the programs' descriptions give them, not
// taken from the id headers, so that a wrong constant there shows here.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "aygshell_ui.h"
#include "host/module.h"
#include "host/resource.h"
#include "wm_test_support.h"

using namespace wmtest;

namespace {

// The library is loaded at the first call and the handle is kept for the rest of the process. A
// failed load is kept as well: later calls return the same null and do not try again, so tests
// that need the pack assert on it first.
HMODULE Pack() {
  static HMODULE module = LoadLibraryW(u"dialogpack.dll");
  return module;
}

// A dialog procedure that handles no message. The dialogs then show just what their templates
// hold, with no program code filling or changing a control.
BOOL Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// What the code does with a control, and so what it must be.
enum class Kind {
  Edit,          // typed into and read (EM_ messages)
  Password,      // an edit that masks what is typed
  ReadOnly,      // an edit the code fills; the user cannot change it
  ReadOnlyText,  // the same, several lines
  Display,       // filled by the code: a static or a read-only edit
  Label,         // a static showing text
  Bitmap,        // a static showing a bitmap
  Button,        // a push button
  Check,         // a check box
  Radio,         // a radio button
  Combo,         // a drop-down list (CB_ messages)
  ListView,      // a list view in report mode
  Progress,      // a progress bar
};

// The table is indexed by the value of the kind, so it must keep the order of the enum: Edit is 0
// and gives "edit", Progress is 12 and gives the last entry. A kind put in the middle needs its
// name at the same place.
const char* Name(Kind kind) {
  static const char* const names[] = {"edit",  "password", "read-only edit", "read-only text", "display",
                                      "label", "bitmap",   "button",         "check box",      "radio button",
                                      "combo box", "list view", "progress bar"};
  return names[static_cast<int>(kind)];
}

// Judges a live control by its window class and its style bits, since those decide which messages
// it answers and what the user can do with it. Kinds may overlap: a read-only edit with several
// lines passes as ReadOnlyText, ReadOnly and Display.
bool Is(HWND control, Kind kind) {
  WCHAR cls[64] = {};
  GetClassNameW(control, cls, 64);
  const std::u16string name(cls);
  const auto style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  const bool edit = name == u"EDIT";
  const bool readOnly = edit && (style & ES_READONLY);
  // The low style bits mean different things in each window class. This value counts for a static
  // and buttonType for a button, so each use below is joined with a test of the class name.
  const DWORD staticType = style & SS_TYPEMASK;
  // Only the three aligned text types count as text. A static that shows an icon or a bitmap has
  // another type and fails here.
  const bool text = name == u"STATIC" && (staticType == SS_LEFT || staticType == SS_CENTER || staticType == SS_RIGHT);
  // The button types are numbers, not single flags: BS_PUSHBUTTON is 0 and BS_DEFPUSHBUTTON is 1.
  // They have to be masked out and compared, as a bit test could not find a plain push button.
  const DWORD buttonType = style & BS_TYPEMASK;
  switch (kind) {
    // An edit that masks its text or refuses typing is not accepted here, so a row has to ask for
    // Password or ReadOnly by name.
    case Kind::Edit: return edit && !readOnly && !(style & ES_PASSWORD);
    case Kind::Password: return edit && !readOnly && (style & ES_PASSWORD);
    case Kind::ReadOnly: return readOnly;
    case Kind::ReadOnlyText: return readOnly && (style & ES_MULTILINE);
    // The code only sets the text of such a control, which works the same for a static and for a
    // read-only edit, so either will do.
    case Kind::Display: return readOnly || text;
    case Kind::Label: return text;
    case Kind::Bitmap: return name == u"STATIC" && staticType == SS_BITMAP;
    case Kind::Button:
      return name == u"BUTTON" && (buttonType == BS_PUSHBUTTON || buttonType == BS_DEFPUSHBUTTON);
    case Kind::Check:
      return name == u"BUTTON" && (buttonType == BS_AUTOCHECKBOX || buttonType == BS_CHECKBOX ||
                                   buttonType == BS_AUTO3STATE || buttonType == BS_3STATE);
    case Kind::Radio: return name == u"BUTTON" && (buttonType == BS_AUTORADIOBUTTON || buttonType == BS_RADIOBUTTON);
    // The two low bits hold the combo box type: 1 is simple, 2 is drop-down and 3 is the drop-down
    // list. Testing for any common bit would let the first two pass, which have an edit field.
    case Kind::Combo: return name == u"COMBOBOX" && (style & 3) == CBS_DROPDOWNLIST;
    // The view type is a number as well. LVS_LIST is 3 and contains the bit of LVS_REPORT, which
    // is 1, so the masked value is compared as a whole.
    case Kind::ListView: return name == WC_LISTVIEWW && (style & LVS_TYPEMASK) == LVS_REPORT;
    case Kind::Progress: return name == PROGRESS_CLASSW;
  }
  // Reached only with a value outside the enum, as each kind returns from the switch.
  return false;
}

// Chooses the check a row gets. Ids count within their own kind of resource, so the same number
// can stand in several places: 607 is a menu bar of linkwarden and also a button in template 4192.
enum class Res { Template, MenuBar, String, Icon, Bitmap };

// A control id is unique within its dialog only. 9005 is a Display in the USSD dialog and an Edit
// on the call-control page, so the kind belongs to the row and not to the number.
struct Control {
  WORD id;
  Kind kind;
};

// One screen's resources of one kind. Every id of the row must be there; a
// template row's controls are in each of its templates, a menu-bar row's
// commands in each of its bars.
struct Named {
  // Goes into the trace of a failed check. It need not be unique: the IOTA page has one row for
  // its template and one for its menu bar under the same text.
  const char* what;
  Res res;
  std::vector<WORD> ids;
  // The lists default to empty so that a row names just what it needs. A template row without
  // controls, such as the one for 97, still checks that the dialog can be created.
  std::vector<Control> controls = {};
  std::vector<WORD> commands = {};
  // Menu bars: commands that are soft keys of their own; the command of soft
  // key 1 (0: any); a key whose popup holds `popupItems` (0: any key's popup).
  std::vector<WORD> softKeys = {};
  // Soft keys are counted from 0 here, so this is compared with the second button of the bar. Bar
  // 614 must have 319 there.
  WORD secondKey = 0;
  // Looked at only when popupItems is not empty; a row that sets this alone checks nothing more.
  WORD popupKey = 0;
  std::vector<WORD> popupItems = {};
};

// Designated initializers must follow the order of the members in Named. An id may stand in
// several rows, as string 1070 does for three screens; it is then checked once for each row, and
// the trace tells which screen misses it.
const Named kNamed[] = {
    // ---- linkwarden
    {.what = "linkwarden main window", .res = Res::String, .ids = {1034, 1038}},
    {.what = "linkwarden main window icon", .res = Res::Icon, .ids = {401}},
    {.what = "linkwarden Mobile-IP error dialog and its layouts", .res = Res::Template, .ids = {64, 115, 125},
     .controls = {{902, Kind::Display}, {904, Kind::Display}}},
    {.what = "linkwarden Mobile-IP error with activation", .res = Res::MenuBar, .ids = {607}, .commands = {303, 895}},
    {.what = "linkwarden Mobile-IP error", .res = Res::MenuBar, .ids = {608}, .commands = {303}},
    {.what = "linkwarden Mobile-IP messages", .res = Res::String,
     .ids = {1024, 1025, 1026, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1039, 1040, 1041, 1042, 1043, 1044, 1045}},
    {.what = "linkwarden USSD dialog and its wide layout", .res = Res::Template, .ids = {4194, 4195},
     .controls = {{9005, Kind::Display}, {9006, Kind::Edit}}},
    {.what = "linkwarden USSD dialog", .res = Res::MenuBar, .ids = {614}, .commands = {318, 319}, .secondKey = 319},
    {.what = "linkwarden USSD messages", .res = Res::String, .ids = {1453, 1454, 1455, 1456, 1457, 1458, 1459, 1149, 959}},
    {.what = "linkwarden notifications", .res = Res::String,
     .ids = {1014, 1015, 1016, 1017, 1018, 1008, 1009, 1010, 1011, 1012, 1013, 1443, 1444}},
    {.what = "linkwarden emergency icon", .res = Res::Icon, .ids = {402}},
    {.what = "linkwarden message boxes", .res = Res::String, .ids = {1006, 1007, 1019, 1020, 1021, 1022, 1023}},

    // ---- handsetkit: shell, SPC and the common bars
    {.what = "handsetkit main window", .res = Res::String, .ids = {1296, 1297}},
    {.what = "handsetkit main menu", .res = Res::MenuBar, .ids = {209}, .commands = {302, 303}},
    {.what = "handsetkit SPC dialog and list pages", .res = Res::MenuBar, .ids = {210}, .commands = {701, 303}},
    {.what = "handsetkit SPC dialog", .res = Res::Template, .ids = {62}, .controls = {{1036, Kind::Password}}},
    {.what = "handsetkit SPC texts", .res = Res::String, .ids = {1001, 1005, 1069}},
    {.what = "handsetkit list-mode pages (Advanced, GSM band, GPS settings, vocoder, MSL, Simple IP)",
     .res = Res::MenuBar, .ids = {603}, .commands = {701, 771, 2028, 303}},
    {.what = "handsetkit direct pages (vocoder, MSL, OTKSL)", .res = Res::MenuBar, .ids = {604},
     .commands = {303, 771, 701}},
    // A-key, RTN, IOTA
    {.what = "handsetkit A-key page", .res = Res::Template, .ids = {121},
     .controls = {{748, Kind::Edit}, {749, Kind::Edit}, {750, Kind::Label}, {751, Kind::Label}}},
    {.what = "handsetkit A-key page, carrier 1, list mode", .res = Res::MenuBar, .ids = {212}, .commands = {308, 303},
     .softKeys = {308}},
    {.what = "handsetkit A-key page, carrier 1, opened directly", .res = Res::MenuBar, .ids = {213},
     .commands = {308, 701}, .softKeys = {308}},
    {.what = "handsetkit A-key page, list mode", .res = Res::MenuBar, .ids = {601}, .commands = {304, 308, 309, 303},
     .popupKey = 304, .popupItems = {308, 309}},
    {.what = "handsetkit A-key page, opened directly", .res = Res::MenuBar, .ids = {600},
     .commands = {304, 308, 309, 701}, .popupKey = 304, .popupItems = {308, 309}},
    {.what = "handsetkit A-key texts", .res = Res::String, .ids = {1068, 1073, 1074, 1049, 1050}},
    {.what = "handsetkit RTN page", .res = Res::Template, .ids = {66},
     .controls = {{841, Kind::Display}, {842, Kind::Display}, {843, Kind::Display}, {840, Kind::Display},
                  {834, Kind::Display}, {844, Kind::Display}}},
    {.what = "handsetkit RTN page, opened directly", .res = Res::MenuBar, .ids = {611}, .commands = {1037, 303}},
    {.what = "handsetkit RTN page, list mode", .res = Res::MenuBar, .ids = {612}, .commands = {1037, 701}},
    {.what = "handsetkit IOTA page", .res = Res::Template, .ids = {97}},
    {.what = "handsetkit IOTA page", .res = Res::MenuBar, .ids = {602}, .commands = {701}},
    // CDMA and EV-DO pages
    {.what = "handsetkit Advanced page", .res = Res::Template, .ids = {140},
     .controls = {{2015, Kind::Display}, {2017, Kind::Display}, {2019, Kind::Display}, {2021, Kind::Display},
                  {2023, Kind::Display}, {2025, Kind::Display}, {2027, Kind::Display}, {2030, Kind::Display},
                  {9008, Kind::Combo}}},
    {.what = "handsetkit Advanced page texts", .res = Res::String, .ids = {1297, 1449, 1380, 1381}},
    {.what = "handsetkit EV-DO page", .res = Res::Template, .ids = {83}, .controls = {{754, Kind::ListView}}},
    {.what = "handsetkit EV-DO rows", .res = Res::String,
     .ids = {1252, 1155, 1156, 1164, 1165, 1167, 1170, 1171, 1172, 1175, 1176, 2039, 2040, 2041, 2042}},
    {.what = "handsetkit finger page", .res = Res::Template, .ids = {98},
     .controls = {{740, Kind::ListView}, {746, Kind::ListView}}},
    {.what = "handsetkit finger columns", .res = Res::String, .ids = {1246, 1248, 1249, 1250, 1251}},
    {.what = "handsetkit network page", .res = Res::Template, .ids = {100}, .controls = {{744, Kind::ListView}}},
    {.what = "handsetkit network rows", .res = Res::String,
     .ids = {1253, 1312, 1313, 1314, 1315, 1316, 1317, 1318, 1320, 1322, 1323, 1324, 1329, 1330,
             1332, 1333, 1334, 1470, 1336, 1337, 1338, 1339, 1341, 1471, 1193, 1194}},
    {.what = "handsetkit call states and types", .res = Res::String,
     .ids = {1142, 2, 1141, 1148, 1147, 1149, 1150, 1182, 1152, 1151, 1154, 1184, 1153, 1185, 1186, 1187, 1188, 1189,
             1183, 1190, 1191, 1192}},
    {.what = "handsetkit System page", .res = Res::Template, .ids = {89},
     .controls = {{806, Kind::Combo}, {807, Kind::Combo}, {808, Kind::Combo}, {809, Kind::Combo}}},
    {.what = "handsetkit System and profile pages", .res = Res::MenuBar, .ids = {211}, .commands = {701, 823}},
    {.what = "handsetkit System page texts", .res = Res::String,
     .ids = {1389, 1083, 1084, 1374, 1375, 1376, 1381, 1380, 1382, 1383, 1384, 1385, 1386, 1387, 1388, 1204, 1203,
             1206, 1205, 1439, 1209, 1210}},
    {.what = "handsetkit vocoder page", .res = Res::Template, .ids = {85},
     .controls = {{826, Kind::Check}, {825, Kind::Label}, {827, Kind::Label}, {828, Kind::Label},
                  {829, Kind::Combo}, {830, Kind::Combo}, {831, Kind::Combo}, {832, Kind::Label}}},
    {.what = "handsetkit vocoder texts", .res = Res::String,
     .ids = {1099, 1098, 1136, 1101, 1102, 1103, 2031, 2032, 1100, 2033, 2034, 2035, 2036, 1135, 2037, 2038}},
    // GSM pages
    {.what = "handsetkit GSM pages and their wide layout", .res = Res::Template, .ids = {4190, 4191},
     .controls = {{9000, Kind::ReadOnlyText}}},
    {.what = "handsetkit GSM 3G page", .res = Res::MenuBar, .ids = {214}, .commands = {316, 317, 303}},
    {.what = "handsetkit GSM titles", .res = Res::String, .ids = {2012, 2013, 2014, 2015}},
    // GPS pages
    {.what = "handsetkit GPS data page", .res = Res::Template, .ids = {132},
     .controls = {{929, Kind::Combo}, {933, Kind::Edit}, {935, Kind::Edit}, {937, Kind::Edit}, {939, Kind::Edit},
                  {940, Kind::Display}, {946, Kind::Display}, {947, Kind::Display}, {948, Kind::Display},
                  {949, Kind::Display}}},
    {.what = "handsetkit GPS data and pass-through (list mode) pages", .res = Res::MenuBar, .ids = {610},
     .commands = {306, 307, 701}, .popupItems = {306, 307}},
    {.what = "handsetkit GPS settings page", .res = Res::Template, .ids = {134},
     .controls = {{956, Kind::Edit}, {991, Kind::Edit}, {952, Kind::Combo}, {957, Kind::Combo}, {960, Kind::Combo},
                  {963, Kind::Combo}, {2007, Kind::Edit}, {2009, Kind::Check}, {929, Kind::Combo}}},
    {.what = "handsetkit GPS texts", .res = Res::String,
     .ids = {1391, 1392, 1393, 1394, 1395, 1396, 1397, 1398, 1399, 1400, 1401, 1402, 1403, 1404, 1405, 1407, 1408,
             1409, 1410, 1411, 1412, 1413}},
    // Diagnostics and information pages
    {.what = "handsetkit bandwidth meter", .res = Res::Template, .ids = {136},
     .controls = {{970, Kind::Combo},    {967, Kind::Combo},    {979, Kind::Display},  {978, Kind::Display},
                  {974, Kind::Progress}, {975, Kind::Progress}, {973, Kind::Progress}, {976, Kind::Progress},
                  {981, Kind::Display},  {982, Kind::Display},  {977, Kind::Display},  {985, Kind::Display},
                  {992, Kind::Display},  {983, Kind::Display},  {988, Kind::Display},  {993, Kind::Display},
                  {989, Kind::Display},  {990, Kind::Display}}},
    {.what = "handsetkit configuration page", .res = Res::Template, .ids = {141},
     .controls = {{9010, Kind::Label},    {9022, Kind::Label},    {9012, Kind::Label},    {9014, Kind::Label},
                  {9016, Kind::Label},    {9018, Kind::Label},    {9020, Kind::Label},    {9011, Kind::ReadOnly},
                  {9023, Kind::ReadOnly}, {9013, Kind::ReadOnly}, {9015, Kind::ReadOnly}, {9017, Kind::ReadOnly},
                  {9019, Kind::ReadOnly}, {9021, Kind::ReadOnly}}},
    {.what = "handsetkit browser and SIP pages", .res = Res::Template, .ids = {87, 72}},
    {.what = "handsetkit bandwidth meter and version page titles", .res = Res::String, .ids = {1390, 1070}},
    // MSL and OTKSL pages
    {.what = "handsetkit MSL page", .res = Res::Template, .ids = {80},
     .controls = {{841, Kind::ReadOnly}, {842, Kind::Edit},   {843, Kind::Edit},   {890, Kind::Edit},
                  {894, Kind::Edit},     {901, Kind::Edit},   {2005, Kind::Edit},  {897, Kind::Combo},
                  {899, Kind::Combo},    {845, Kind::Label},  {846, Kind::Label},  {847, Kind::Label},
                  {891, Kind::Label},    {893, Kind::Label},  {896, Kind::Label},  {898, Kind::Label},
                  {900, Kind::Label},    {2006, Kind::Label}}},
    {.what = "handsetkit OTKSL page", .res = Res::Template, .ids = {78},
     .controls = {{885, Kind::Edit}, {886, Kind::Edit}, {887, Kind::Label}, {888, Kind::Label}, {889, Kind::Label}}},
    {.what = "handsetkit MSL and OTKSL texts", .res = Res::String,
     .ids = {1091, 1266, 1352, 1351, 1268, 1269, 1089, 1090, 1267, 1437, 1450, 1088, 1348, 1071}},
    // Test-call and pass-through pages
    {.what = "handsetkit loopback page", .res = Res::Template, .ids = {95},
     .controls = {{801, Kind::Edit}, {803, Kind::Combo}, {804, Kind::Label}, {805, Kind::Label},
                  {1096, Kind::Display}}},
    {.what = "handsetkit loopback page, idle", .res = Res::MenuBar, .ids = {605}, .commands = {802, 701}},
    {.what = "handsetkit loopback page, in a call", .res = Res::MenuBar, .ids = {606}, .commands = {1140}},
    {.what = "handsetkit loopback texts", .res = Res::String,
     .ids = {1137, 1097, 1139, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1113, 1114,
             1115, 1116, 1117, 1118, 1119, 1120, 1121, 1122, 1123, 1124, 1125, 1126, 1127, 1128,
             1129, 1130, 1131, 1132, 1133, 1134, 1146, 1145, 1143, 1144}},
    {.what = "handsetkit pass-through page", .res = Res::Template, .ids = {74},
     .controls = {{2000, Kind::Check}, {862, Kind::Bitmap}, {863, Kind::Label}}},
    {.what = "handsetkit pass-through page, opened directly", .res = Res::MenuBar, .ids = {609},
     .commands = {306, 307, 303}, .popupItems = {306, 307}},
    {.what = "handsetkit pass-through picture", .res = Res::Bitmap, .ids = {504}},
    {.what = "handsetkit pass-through text", .res = Res::String, .ids = {1434}},
    // Data-profile pages
    {.what = "handsetkit Simple IP page", .res = Res::Template, .ids = {70},
     .controls = {{853, Kind::Edit}, {856, Kind::Password}, {858, Kind::Combo}, {860, Kind::Display},
                  {857, Kind::Label}, {854, Kind::Label}, {855, Kind::Label}, {861, Kind::Label},
                  {859, Kind::Label}}},
    {.what = "handsetkit Simple IP texts", .res = Res::String,
     .ids = {1067, 1075, 1076, 1077, 1078, 1079, 1080, 1081, 1082, 1083, 1084, 1085}},
    {.what = "handsetkit packet-data profile page", .res = Res::Template, .ids = {76},
     .controls = {{875, Kind::Edit},  {876, Kind::Edit},  {864, Kind::Edit},  {872, Kind::Edit},
                  {865, Kind::Edit},  {878, Kind::Edit},  {884, Kind::Edit},  {882, Kind::Edit},
                  {880, Kind::Edit},  {924, Kind::Check}, {868, Kind::Combo}, {892, Kind::Edit},
                  {995, Kind::Edit},  {997, Kind::Edit},  {994, Kind::Label}, {996, Kind::Label}}},

    // ---- shared: the version page (shellpanel's page, handsetkit's dialog)
    {.what = "version page and its wide layout", .res = Res::Template, .ids = {91, 90},
     .controls = {{821, Kind::ListView}}},
    {.what = "version page rows", .res = Res::String,
     .ids = {1070, 1051, 1372, 1373, 2011, 1053, 1056, 1052, 1054, 1055, 3000, 1057, 1445, 1446, 1447}},

    // ---- shellpanel
    {.what = "shellpanel page titles", .res = Res::String, .ids = {1308, 1371, 1370, 1070, 4193, 4197, 4199}},
    {.what = "shellpanel Data page and its wide layout", .res = Res::Template, .ids = {102, 126},
     .controls = {{905, Kind::Button}, {906, Kind::Label}, {907, Kind::Button}, {908, Kind::Label}}},
    {.what = "shellpanel Data page texts", .res = Res::String,
     .ids = {1223, 1219, 1216, 1226, 1215, 1217, 1218, 1227, 1228, 1229, 1230}},
    {.what = "shellpanel Location page and its wide layout", .res = Res::Template, .ids = {103, 104},
     .controls = {{909, Kind::Label}, {910, Kind::Radio}, {911, Kind::Radio}, {912, Kind::Label}}},
    {.what = "shellpanel Location page texts", .res = Res::String,
     .ids = {1198, 1199, 1195, 1196, 1197, 1231, 1232, 1233, 1234, 1235}},
    {.what = "shellpanel System page and its wide layout", .res = Res::Template, .ids = {105, 106},
     .controls = {{913, Kind::Radio}, {914, Kind::Radio}, {915, Kind::Radio}, {916, Kind::Radio},
                  {917, Kind::Radio}, {918, Kind::Radio}, {919, Kind::Label}, {920, Kind::Label},
                  {921, Kind::Check}, {922, Kind::Check}}},
    {.what = "shellpanel System page texts", .res = Res::String,
     .ids = {1202, 1211, 1212, 1200, 1204, 1203, 1201, 1206, 1205, 1439, 1213}},
    {.what = "shellpanel R-UIM PIN page", .res = Res::Template, .ids = {4192},
     .controls = {{745, Kind::Label}, {607, Kind::Button}, {9002, Kind::Password}, {9003, Kind::Password},
                  {9004, Kind::Label}, {9005, Kind::Label}, {9006, Kind::Label}, {9007, Kind::Button}}},
    {.what = "shellpanel R-UIM call-control page", .res = Res::Template, .ids = {4198},
     .controls = {{9002, Kind::Edit},   {9003, Kind::Edit},   {9004, Kind::Edit},   {9005, Kind::Edit},
                  {9024, Kind::Button}, {9025, Kind::Button}, {9026, Kind::Button}, {9027, Kind::Button},
                  {9028, Kind::Button}, {9029, Kind::Button}, {9030, Kind::Button}, {9031, Kind::Button},
                  {9032, Kind::Button}, {9033, Kind::Button}, {9034, Kind::Button}}},
    {.what = "shellpanel roaming option page", .res = Res::Template, .ids = {4200},
     .controls = {{9035, Kind::Radio}, {9036, Kind::Radio}, {9037, Kind::Check}}},
    {.what = "shellpanel data icons", .res = Res::Icon, .ids = {405, 406}},
};

// Adds nothing to WmTest but a name of its own for these tests.
class DialogPackTest : public WmTest {};

// Maps the dialog's direct children by control id, following the sibling chain from the first
// child. The handles are valid only as long as the dialog lives. When an id comes twice, emplace
// keeps the first child that has it.
std::map<int, HWND> Controls(HWND dlg) {
  std::map<int, HWND> controls;
  for (HWND child = GetWindow(dlg, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    controls.emplace(GetDlgCtrlID(child), child);
  return controls;
}

// Creates the dialog from its template and looks up each control of the row. The row lists what
// the code addresses, so further controls in the template are no error. A failed ASSERT leaves
// this helper only, and the caller goes on with its next id.
void CheckTemplate(const Named& row, WORD id) {
  HWND dlg = CreateDialogParamW(Pack(), MAKEINTRESOURCEW(id), nullptr, Quiet, 0);
  ASSERT_NE(dlg, nullptr) << "template " << id;
  const auto controls = Controls(dlg);
  for (const Control& c : row.controls) {
    SCOPED_TRACE(c.id);
    auto it = controls.find(c.id);
    ASSERT_NE(it, controls.end()) << "no control " << c.id << " in template " << id;
    // A wrong kind is reported without leaving the loop, so one run shows every control of the
    // template that is of the wrong kind. A missing control has no window to judge, which is why
    // that check above is an ASSERT.
    EXPECT_TRUE(Is(it->second, c.kind)) << "control " << c.id << " of template " << id << " is no " << Name(c.kind);
  }
  DestroyWindow(dlg);
}

// A null window means that the bar could not be created, and then keys is empty too. Otherwise
// keys holds the commands of the bar's buttons in their order on the bar.
struct Bar {
  HWND window = nullptr;
  std::vector<WORD> keys;
};

// Creates the bar through the shell call the programs use, then reads its buttons back with
// toolbar messages, so the checks see the finished bar and not its resource. The caller destroys
// the window.
Bar OpenBar(HWND owner, WORD id) {
  SHMENUBARINFO info{};
  // The size on a 32-bit device, nine fields of four bytes each. With wider handles sizeof would
  // give another number.
  info.cbSize = 36;
  info.hwndParent = owner;
  info.nToolBarId = id;
  info.hInstRes = Pack();
  Bar bar;
  if (!SHCreateMenuBar(&info)) return bar;
  bar.window = info.hwndMB;
  const LRESULT count = SendMessageW(bar.window, TB_BUTTONCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    TBBUTTON button{};
    SendMessageW(bar.window, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    bar.keys.push_back(static_cast<WORD>(button.idCommand));
  }
  return bar;
}

// The key is named by its command id, not by its position. A key without a popup gives a null menu
// and so an empty list, which lets the caller ask every key alike.
std::vector<WORD> PopupItems(const Bar& bar, WORD key) {
  std::vector<WORD> items;
  HMENU popup = reinterpret_cast<HMENU>(SendMessageW(bar.window, SHCMBM_GETSUBMENU, 0, key));
  if (popup == nullptr) return items;
  for (int i = 0; i < GetMenuItemCount(popup); ++i) {
    const UINT item = GetMenuItemID(popup, i);
    // GetMenuItemID gives -1 for an item that opens a submenu of its own. Such an item has no
    // command, and cut down to a WORD it would look like command 65535, so it is left out. Nested
    // submenus are not searched.
    if (item != static_cast<UINT>(-1)) items.push_back(static_cast<WORD>(item));
  }
  return items;
}

bool Has(const std::vector<WORD>& list, WORD value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// Checks a bar from loose to strict: commands may sit on a key or in a popup, softKeys must be on
// a key, secondKey must be at its place, and popupItems must share one popup.
void CheckMenuBar(const Named& row, WORD id, HWND owner) {
  const Bar bar = OpenBar(owner, id);
  ASSERT_NE(bar.window, nullptr) << "menu bar " << id;
  // Starts with the keys' own commands and gains the items of each popup below. Bar 601 has 308 in
  // the popup of key 304, and its row's commands find it here although no key carries it.
  std::vector<WORD> reachable = bar.keys;
  std::map<WORD, std::vector<WORD>> popups;
  for (WORD key : bar.keys) {
    popups[key] = PopupItems(bar, key);
    reachable.insert(reachable.end(), popups[key].begin(), popups[key].end());
  }
  for (WORD command : row.commands) EXPECT_TRUE(Has(reachable, command)) << "command " << command << " of bar " << id;
  // Searches the keys alone. Bar 212 must carry 308 on a key itself, and having it in a popup
  // would not do.
  for (WORD command : row.softKeys) EXPECT_TRUE(Has(bar.keys, command)) << "soft key " << command << " of bar " << id;
  if (row.secondKey != 0) {
    // Guards the index in the next check; a bar with a single key would otherwise be read past its
    // end.
    ASSERT_GE(bar.keys.size(), 2u);
    EXPECT_EQ(bar.keys[1], row.secondKey) << "bar " << id;
  }
  // All the items must be found in one and the same popup. For bar 610 any key may hold 306 and
  // 307, but a bar with 306 under one key and 307 under the other fails. Bar 600 names key 304, so
  // the popups of its other keys are passed over.
  if (!row.popupItems.empty()) {
    bool found = false;
    for (const auto& popup : popups) {
      if (row.popupKey != 0 && popup.first != row.popupKey) continue;
      const std::vector<WORD>& items = popup.second;
      found |= std::all_of(row.popupItems.begin(), row.popupItems.end(), [&](WORD item) { return Has(items, item); });
    }
    EXPECT_TRUE(found) << "no popup of bar " << id << " holds the commands";
  }
  DestroyWindow(bar.window);
}

TEST_F(DialogPackTest, LoadsByNameAsTheProgramsDo) {
  ASSERT_NE(Pack(), nullptr);
  EXPECT_EQ(LoadLibraryW(u"dialogpack.dll"), Pack());
  // Gives back the reference taken by the second load just above. The one Pack() holds stays, so
  // the handle remains good for the tests that follow.
  FreeLibrary(Pack());
}

// Walks the whole table and sends each id to the check for its kind. The two traces add the row's
// text and the id to a failure, and a failure in one row does not stop the rest.
TEST_F(DialogPackTest, HoldsEveryResourceTheProgramsName) {
  ASSERT_NE(Pack(), nullptr);
  // Menu bars need a parent window, and this one serves them all. Each bar is destroyed at the end
  // of its check, before the next is made on the same owner.
  HWND owner = MakeWindow();
  for (const Named& row : kNamed) {
    SCOPED_TRACE(row.what);
    for (WORD id : row.ids) {
      SCOPED_TRACE(id);
      switch (row.res) {
        case Res::Template:
          CheckTemplate(row, id);
          break;
        case Res::MenuBar:
          CheckMenuBar(row, id, owner);
          break;
        case Res::String: {
          // Titles and labels are read into buffers of 260 characters at least.
          WCHAR text[300] = {};
          // LoadStringW cuts a text to fit the buffer and returns the shortened length. With 300
          // characters of room, a text of 270 is reported as 270 and fails the limit; a buffer of
          // 260 would return 259 and hide it. The longest text that passes has 259 characters,
          // leaving one for the closing zero.
          const int length = LoadStringW(Pack(), id, text, 300);
          EXPECT_GT(length, 0);
          EXPECT_LT(length, 260);
          break;
        }
        case Res::Icon: {
          HICON icon = LoadIconW(Pack(), MAKEINTRESOURCEW(id));
          EXPECT_NE(icon, nullptr);
          // The check before this does not end the test, so the handle may still be null here.
          if (icon != nullptr) DestroyIcon(icon);
          break;
        }
        case Res::Bitmap: {
          // Width and height of 0 without LR_DEFAULTSIZE load the bitmap in its own size.
          HANDLE bitmap = LoadImageW(Pack(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0);
          EXPECT_NE(bitmap, nullptr);
          if (bitmap != nullptr) DeleteObject(bitmap);
          break;
        }
      }
    }
  }
}

// RelayoutDialog moves each control of the live dialog to its place in the
// other layout and gives statics and buttons the other layout's text; it fails
// when two controls have no id of their own.
TEST_F(DialogPackTest, LayoutsOfOneDialogCarryTheSameControlsAndTexts) {
  // Pairs rather than lists, since the check compares two templates at a time. The Mobile-IP
  // dialog has two further layouts, so 64 stands in two pairs.
  struct Pair {
    WORD normal;
    WORD other;
  };
  const Pair pairs[] = {{64, 115}, {64, 125}, {4194, 4195}, {4190, 4191}, {102, 126},
                        {103, 104}, {105, 106}, {91, 90}};
  struct Seen {
    std::u16string cls;
    std::u16string text;
  };
  // Creates the dialog, notes class and text of its controls by id, and destroys it again before
  // returning. The result holds copies and no handles, so two layouts can be compared after both
  // dialogs are gone.
  auto read = [](WORD id, int* anonymous) {
    std::map<int, Seen> seen;
    HWND dlg = CreateDialogParamW(Pack(), MAKEINTRESOURCEW(id), nullptr, Quiet, 0);
    EXPECT_NE(dlg, nullptr) << id;
    *anonymous = 0;
    for (const auto& [control, hwnd] : Controls(dlg)) {
      WCHAR cls[64] = {};
      WCHAR text[300] = {};
      GetClassNameW(hwnd, cls, 64);
      GetWindowTextW(hwnd, text, 300);
      // The cast makes -1 and 65535 the same id, whichever of the two the control reports.
      if (static_cast<WORD>(control) == 0xFFFF) ++*anonymous;
      // Only statics and buttons take their text from the template at a relayout. For other
      // classes, such as an edit, an empty text is noted in both layouts, so a difference there
      // does not count.
      const bool textFromTemplate = std::u16string(cls) == u"STATIC" || std::u16string(cls) == u"BUTTON";
      seen[control] = Seen{cls, textFromTemplate ? text : u""};
    }
    DestroyWindow(dlg);
    return seen;
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(testing::Message() << p.normal << " and " << p.other);
    int anonymousNormal = 0;
    int anonymousOther = 0;
    const auto normal = read(p.normal, &anonymousNormal);
    const auto other = read(p.other, &anonymousOther);
    EXPECT_LE(anonymousNormal, 1);
    EXPECT_LE(anonymousOther, 1);
    // Equal sizes together with every id of the first layout being found in the second mean that
    // both have the same ids. Without this check, an additional control in the second layout would
    // go unnoticed.
    ASSERT_EQ(normal.size(), other.size());
    for (const auto& [id, seen] : normal) {
      SCOPED_TRACE(id);
      auto it = other.find(id);
      ASSERT_NE(it, other.end());
      // Compares the window class, not the style; whether a button is a push button or a radio
      // button is checked for each template by the table above.
      EXPECT_EQ(it->second.cls, seen.cls);
      EXPECT_EQ(it->second.text, seen.text);
    }
  }
}

// The texts a relayout puts back are the ones the page's code set from its
// strings, where the code does not fill the control again afterwards.
TEST_F(DialogPackTest, TemplateTextsAreTheTextsThePagesSet) {
  // Ties a control of a template to the string whose text it must show.
  struct Case {
    WORD tmpl;
    WORD control;
    WORD string;
  };
  // Each control is listed for both layouts of its page, as either template may be the one a
  // relayout reads. Control 910, for example, must show string 1195 in 103 and in 104.
  const Case cases[] = {{103, 910, 1195}, {103, 911, 1196}, {103, 912, 1197}, {104, 910, 1195},
                        {104, 911, 1196}, {104, 912, 1197}, {102, 907, 1226}, {126, 907, 1226}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tmpl << "/" << c.control);
    HWND dlg = CreateDialogParamW(Pack(), MAKEINTRESOURCEW(c.tmpl), nullptr, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    WCHAR shown[300] = {};
    WCHAR string[300] = {};
    GetDlgItemTextW(dlg, c.control, shown, 300);
    // A missing string would leave this buffer empty, and an empty control would then compare
    // equal to it. Asking for a length above 0 rules that out.
    ASSERT_GT(LoadStringW(Pack(), c.string, string, 300), 0);
    EXPECT_EQ(std::u16string(shown), std::u16string(string));
    DestroyWindow(dlg);
  }
}

// shellpanel's seven pages run as pages of one property sheet, titled from the
// pack's strings.
TEST_F(DialogPackTest, SettingsPagesRunInAPropertySheet) {
  // The template and title ids are both resolved in the pack by the property sheet itself, not
  // loaded by the test.
  struct PageCase {
    WORD tmpl;
    WORD title;
    WORD control;  // one control the page must show
  };
  // The order matters: the index of a case is also the index of its tab further down.
  const PageCase cases[] = {{103, 1308, 910},  {102, 1371, 907},  {105, 1370, 915},  {91, 1070, 821},
                            {4192, 4193, 607}, {4198, 4197, 9024}, {4200, 4199, 9035}};
  std::vector<HPROPSHEETPAGE> pages;
  for (const PageCase& c : cases) {
    PROPSHEETPAGEW psp{};
    psp.dwSize = sizeof(psp);
    // With this flag the tab takes its text from pszTitle; without it the caption of the template
    // would be used and the title strings would not be tested.
    psp.dwFlags = PSP_USETITLE;
    psp.hInstance = Pack();
    psp.pszTemplate = MAKEINTRESOURCEW(c.tmpl);
    psp.pszTitle = MAKEINTRESOURCEW(c.title);
    psp.pfnDlgProc = Quiet;
    // The sheet takes over these page handles when it is created and frees them with itself, so
    // the test does not destroy them one by one.
    pages.push_back(CreatePropertySheetPageW(&psp));
    ASSERT_NE(pages.back(), nullptr);
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof(header);
  // A modeless sheet makes PropertySheetW return its window at once, hence the cast below. A modal
  // one would run its own message loop and not come back until it was closed.
  header.dwFlags = PSH_MODELESS;
  header.pszCaption = u"Phone";
  header.nPages = static_cast<UINT>(pages.size());
  header.phpage = pages.data();
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
  ASSERT_TRUE(IsWindow(sheet));
  HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].tmpl);
    // The selection has to come first, because the sheet is then asked for its current page. Going
    // through the tab brings up each of the seven pages in turn.
    ASSERT_TRUE(host::window::SelectItem(tab, static_cast<int>(i)));
    HWND page = PropSheet_GetCurrentPageHwnd(sheet);
    ASSERT_NE(page, nullptr);
    HWND control = GetDlgItem(page, cases[i].control);
    ASSERT_NE(control, nullptr);
    // A window counts as visible only if its parents are visible too, so this also shows that the
    // page itself was brought to the front.
    EXPECT_TRUE(IsWindowVisible(control));
    WCHAR title[300] = {};
    LoadStringW(Pack(), cases[i].title, title, 300);
    TCITEMW item{};
    WCHAR shown[300] = {};
    // The mask asks for the text alone, and the tab control copies it into the buffer that pszText
    // points to, up to cchTextMax characters.
    item.mask = TCIF_TEXT;
    item.pszText = shown;
    item.cchTextMax = 300;
    SendMessageW(tab, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::u16string(shown), std::u16string(title));
  }
  DestroyWindow(sheet);
}

// What a program meets when a resource is not there.
TEST_F(DialogPackTest, MissingTemplateFailsTheDialog) {
  // With a null module the calls below could fail for that reason alone and prove nothing about
  // the missing template.
  ASSERT_NE(Pack(), nullptr);
  HWND owner = MakeWindow();
  int calls = 0;
  // A lambda that captures nothing can be passed as a dialog procedure, so the counter travels as
  // the creation parameter. Only WM_INITDIALOG carries that parameter in lParam; the message is
  // tested before the pointer is used.
  auto counting = [](HWND, UINT msg, WPARAM, LPARAM lParam) -> BOOL {
    if (msg == WM_INITDIALOG) ++*reinterpret_cast<int*>(lParam);
    return FALSE;
  };
  // Shows that the id really is absent, so that the two failures after it come from the missing
  // template.
  EXPECT_EQ(FindResourceW(Pack(), MAKEINTRESOURCEW(9999), RT_DIALOG), nullptr);
  EXPECT_EQ(CreateDialogParamW(Pack(), MAKEINTRESOURCEW(9999), owner, counting, reinterpret_cast<LPARAM>(&calls)),
            nullptr);
  // DialogBoxParamW reports a failed creation as -1. A program can tell this from the result that
  // its own dialog passes to EndDialog, as long as it does not end with -1 itself.
  EXPECT_EQ(DialogBoxParamW(Pack(), MAKEINTRESOURCEW(9999), owner, counting, reinterpret_cast<LPARAM>(&calls)), -1);
  EXPECT_EQ(calls, 0);
  // A modal dialog disables its owner while it runs. After a failed start no dialog is there to
  // enable it again, and the program's window would stay dead to input.
  EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(DialogPackTest, MissingMenuBarFailsItsCreation) {
  HWND owner = MakeWindow();
  // OpenBar returns an empty Bar when the shell call fails, so the null window is the sign of
  // failure.
  const Bar bar = OpenBar(owner, 9999);
  EXPECT_EQ(bar.window, nullptr);
  // The owner must not be left with a bar that was half made.
  EXPECT_EQ(SHFindMenuBar(owner), nullptr);
}

// The result of 0 is the only sign of a missing string. A caller that ignores it goes on with
// whatever its buffer held before, here "kept".
TEST_F(DialogPackTest, MissingStringLeavesTheBufferAsItWas) {
  WCHAR title[32] = u"kept";
  EXPECT_EQ(LoadStringW(Pack(), 9999, title, 32), 0);
  EXPECT_EQ(std::u16string(title), u"kept");
  // The programs clear a title buffer first, so a missing title stays empty.
  WCHAR cleared[32] = {};
  EXPECT_EQ(LoadStringW(Pack(), 9999, cleared, 32), 0);
  EXPECT_EQ(std::u16string(cleared), u"");
}

TEST_F(DialogPackTest, MissingIconOrBitmapGivesANullHandle) {
  // The count before and after the failed loads must agree, so a load that returns null may not
  // leave an icon behind.
  const size_t icons = host::window::LiveIcons();
  EXPECT_EQ(LoadIconW(Pack(), MAKEINTRESOURCEW(9999)), nullptr);
  EXPECT_EQ(LoadImageW(Pack(), MAKEINTRESOURCEW(9999), IMAGE_ICON, 16, 16, 0), nullptr);
  EXPECT_EQ(LoadImageW(Pack(), MAKEINTRESOURCEW(9999), IMAGE_BITMAP, 0, 0, 0), nullptr);
  EXPECT_EQ(host::window::LiveIcons(), icons);
}

// Without the library the load fails with the error the programs report, and
// the null handle shellpanel keeps then finds no string, icon, template or bar.
TEST_F(DialogPackTest, MissingLibrary) {
  // The process id in the name keeps test runs side by side from sharing, and deleting, one
  // folder. The folder exists but is empty, so the load finds no library in it.
  const auto empty = std::filesystem::temp_directory_path() / ("dialogpack-none-" + std::to_string(getpid()));
  std::filesystem::create_directories(empty);
  host::loader::SetModuleFolder(empty.string());
  // Clears what earlier calls left, so that the code read after the load comes from the load. It
  // is read at once, before the calls that follow can replace it.
  SetLastError(0);
  const HMODULE missing = LoadLibraryW(u"dialogpack.dll");
  const DWORD error = GetLastError();
  // The module folder is set again and the temporary one removed before anything is checked.
  host::loader::SetModuleFolder("");
  std::filesystem::remove_all(empty);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  WCHAR title[32] = {};
  // The ids from here on, 1308, 405, 91 and 210, are all in the pack's table above. With them the
  // null handle is the one reason for the calls to fail.
  EXPECT_EQ(LoadStringW(missing, 1308, title, 32), 0);
  EXPECT_EQ(std::u16string(title), u"");
  EXPECT_EQ(LoadIconW(missing, MAKEINTRESOURCEW(405)), nullptr);
  EXPECT_EQ(CreateDialogParamW(missing, MAKEINTRESOURCEW(91), nullptr, Quiet, 0), nullptr);
  HWND owner = MakeWindow();
  // Filled in by hand because OpenBar takes its module from Pack(), and this call needs the null
  // handle. The structure starts zeroed, so hwndMB stays null unless the call sets it.
  SHMENUBARINFO info{};
  info.cbSize = 36;
  info.hwndParent = owner;
  info.nToolBarId = 210;
  info.hInstRes = missing;
  EXPECT_FALSE(SHCreateMenuBar(&info));
  EXPECT_EQ(info.hwndMB, nullptr);
}

}  // namespace
