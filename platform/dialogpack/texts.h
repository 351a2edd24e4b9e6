// Texts that are both a string of the table and a control's text in a
// template: a page laid out again takes the texts of statics and buttons from
// the template, so they must read as the page's code left them.
#pragma once

namespace dialogpack::text {

// shellpanel's Data page.
constexpr char16_t kProvisionButton[] = u"Set up";
constexpr char16_t kProvisionText[] = u"Set up the data service of this phone. ";
constexpr char16_t kPelorusNote[] = u"Do this only when customer care asks you to.";
constexpr char16_t kRepairText[] = u"Repair the data connection settings. ";
constexpr char16_t kRepairNoteBrindle[] = u"The carrier's settings are restored.";
constexpr char16_t kRepairNoteGeneric[] = u"The default settings are restored.";
constexpr char16_t kRepairButton[] = u"Repair";

// shellpanel's Location page.
constexpr char16_t kLocationOn[] = u"Location on";
constexpr char16_t kLocationE911[] = u"Emergency calls only";
constexpr char16_t kLocationLabel[] = u"Location service:";
constexpr char16_t kLocationInfoGeneric[] =
    u"Your location is always sent with an emergency call. With location on, other services may use it too.";

// The System pages.
constexpr char16_t kPrivacyLabel[] = u"Voice privacy:";
constexpr char16_t kPrivacyEnhanced[] = u"Enhanced";
constexpr char16_t kPrivacyStandard[] = u"Standard";
constexpr char16_t kRoamLabel[] = u"Roaming:";
constexpr char16_t kRoamAutomatic[] = u"Automatic";
constexpr char16_t kRoamHomeOnly[] = u"Home only";
constexpr char16_t kRoamAffiliated[] = u"Affiliated networks";
constexpr char16_t kRoamAny[] = u"Any network";
constexpr char16_t kCallGuard[] = u"Roaming call guard";

}  // namespace dialogpack::text
