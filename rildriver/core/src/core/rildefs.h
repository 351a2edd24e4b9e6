// What the driver core adds to the platform's radio interface (ril.h, which
// holds the IOCTL codes, the notification record, result, error and
// notification codes): the driver's version constant, command options, the API
// ids the core itself looks at, and the ready-state mask.
#pragma once

#include <windows.h>

#include <ril.h>

// The driver's version constant (function 137).
#define RIL_DRIVER_VERSION 0x02001B0Du

// An answer whose result the executor has not set yet.
#define RIL_RESULT_NOTSET 0u

// Every ready-state bit the driver publishes.
#define RIL_READYSTATE_ALL 0x1Fu

// ---- radio technologies ----
// The module's technology (CRadio's m_dwVekWirelessTech, the bridge's
// VEK_TYPE_WirelessTech).
#define RADIOTECH_UNKNOWN 0u
#define RADIOTECH_CDMA 1u
#define RADIOTECH_GSM 2u
// The platform's "NetworkType" (g_dwNetworkType) counts the other way round.
#define NETWORKTYPE_UNKNOWN 0u
#define NETWORKTYPE_GSM 1u
#define NETWORKTYPE_CDMA 2u

// ---- driver feature bits (g_dwDriverFeatures) that gate requests ----
#define RIL_FEATURE_LOCKING 0x0008u     // PIN and lock requests
#define RIL_FEATURE_SIMCMD 0x0010u      // phonebook and SIM-command requests (also: an R-UIM)
#define RIL_FEATURE_PRIVACY 0x0800u     // voice-privacy requests
#define RIL_FEATURE_AKEY 0x1000u        // the A-key request
#define RIL_FEATURE_PACKETDATA 0x4000u  // packet-data context requests
#define RIL_FEATURE_SMSSEND 0x8000u     // the SMS send request

// ---- command options (bits of CCommand) ----
#define CMDOPT_NONE 0x0000u
#define CMDOPT_NOOP 0x0004u
#define CMDOPT_DELAYEDRESPONSE 0x0008u
#define CMDOPT_MSGSEND 0x0010u
#define CMDOPT_ALWAYSALLOWED 0x0020u
#define CMDOPT_EQSTATE2 0x0040u
#define CMDOPT_REQUIRESONLINE 0x0200u

// ---- API ids: the commands between the request handlers and the executors ----
// (the request table, ioctl_table.cpp, pairs each with its IOCTL function)
#define APIID_GETSUBSCRIBERNUMBERS             0u
#define APIID_GETOPERATORLIST                  1u
#define APIID_GETPREFERREDOPERATORLIST         2u
#define APIID_ADDPREFERREDOPERATOR             3u
#define APIID_REMOVEPREFERREDOPERATOR          4u
#define APIID_GETCURRENTOPERATOR               5u
#define APIID_REGISTERONNETWORK                6u
#define APIID_UNREGISTERFROMNETWORK            7u
#define APIID_GETREGISTRATIONSTATUS            8u
#define APIID_GETCALLERIDSETTINGS              9u
#define APIID_SETCALLERIDSTATUS                10u
#define APIID_GETHIDEIDSETTINGS                11u
#define APIID_SETHIDEIDSTATUS                  12u
#define APIID_GETDIALEDIDSETTINGS              13u
#define APIID_SETDIALEDIDSTATUS                14u
#define APIID_GETCALLFORWARDINGSETTINGS        17u
#define APIID_ADDCALLFORWARDING                18u
#define APIID_REMOVECALLFORWARDING             19u
#define APIID_SETCALLFORWARDINGSTATUS          20u
#define APIID_GETCALLWAITINGSETTINGS           21u
#define APIID_SETCALLWAITINGSTATUS             22u
#define APIID_SENDSUPSERVICEDATA               23u
#define APIID_CANCELSUPSERVICEDATASESSION      24u
#define APIID_DIAL                             25u
#define APIID_ANSWER                           26u
#define APIID_HANGUP                           27u
#define APIID_SENDDTMF                         28u
#define APIID_GETCALLLIST                      30u
#define APIID_MANAGECALLS                      31u
#define APIID_TRANSFERCALL                     32u
#define APIID_GETLINESTATUS                    33u
#define APIID_GETAUDIOGAIN                     34u
#define APIID_SETAUDIOGAIN                     35u
#define APIID_GETAUDIODEVICES                  36u
#define APIID_SETAUDIODEVICES                  37u
#define APIID_GETAUDIOMUTING                   38u
#define APIID_SETAUDIOMUTING                   39u
#define APIID_GETDATASETTINGA                  42u
#define APIID_GETDATACOMPRESSION               43u
#define APIID_SETDATACOMPRESSION               44u
#define APIID_GETERRORCORRECTION               45u
#define APIID_SETERRORCORRECTION               46u
#define APIID_GETDATASETTINGB                  47u
#define APIID_GETRLPOPTIONS                    49u
#define APIID_SETRLPOPTIONS                    50u
#define APIID_GETMSGSERVICEOPTIONS             51u
#define APIID_SETMSGSERVICEOPTIONS             52u
#define APIID_GETMSGCONFIG                     53u
#define APIID_SETMSGCONFIG                     54u
#define APIID_READMSG                          57u
#define APIID_DELETEMSG                        58u
#define APIID_WRITEMSG                         59u
#define APIID_SENDMSG                          60u
#define APIID_SENDSTOREDMSG                    61u
#define APIID_SENDMSGACKNOWLEDGEMENT           62u
#define APIID_GETUSERIDENTITY                  63u
#define APIID_GETPHONELOCKEDSTATE              64u
#define APIID_UNLOCKPHONE                      65u
#define APIID_GETLOCKINGSTATUS                 66u
#define APIID_SETLOCKINGSTATUS                 67u
#define APIID_CHANGELOCKINGPASSWORD            68u
#define APIID_GETCALLBARRINGSTATUS             69u
#define APIID_SETCALLBARRINGSTATUS             70u
#define APIID_CHANGECALLBARRINGPASSWORD        71u
#define APIID_GETEQUIPMENTINFO                 72u
#define APIID_GETEQUIPMENTSTATE                73u
#define APIID_SETEQUIPMENTSTATE                74u
#define APIID_GETPHONEBOOKOPTIONS              75u
#define APIID_SETPHONEBOOKOPTIONS              76u
#define APIID_READPHONEBOOKENTRIES             77u
#define APIID_WRITEPHONEBOOKENTRY              78u
#define APIID_DELETEPHONEBOOKENTRY             79u
#define APIID_SENDSIMCMD                       80u
#define APIID_SENDRESTRICTEDSIMCMD             81u
#define APIID_GETSIMRECORDSTATUS               82u
#define APIID_GETSIGNALQUALITY                 91u
#define APIID_GETCELLTOWERINFO                 92u
#define APIID_DEVSPECIFIC                      93u
#define APIID_GETDEVCAPS                       94u
#define APIID_GETHIDECONNECTEDIDSETTINGS       95u
#define APIID_GETSYSTEMTIME                    99u
#define APIID_GETGPRSCONTEXTLIST               100u
#define APIID_SETGPRSCONTEXT                   101u
#define APIID_DELETEGPRSCONTEXT                102u
#define APIID_GETREQUESTEDQUALITYOFSERVICELIST 103u
#define APIID_SETREQUESTEDQUALITYOFSERVICE     104u
#define APIID_DELETEREQUESTEDQUALITYOFSERVICE  105u
#define APIID_GETMINIMUMQUALITYOFSERVICELIST   106u
#define APIID_SETMINIMUMQUALITYOFSERVICE       107u
#define APIID_DELETEMINIMUMQUALITYOFSERVICE    108u
#define APIID_SETGPRSATTACHED                  109u
#define APIID_GETGPRSATTACHED                  110u
#define APIID_SETGPRSCONTEXTACTIVATED          111u
#define APIID_GETGPRSCONTEXTACTIVATEDLIST      112u
#define APIID_GETGPRSADDRESS                   114u
#define APIID_GPRSANSWER                       115u
#define APIID_GETGPRSREGISTRATIONSTATUS        116u
#define APIID_GETGPRSCLASS                     117u
#define APIID_SETGPRSCLASS                     118u
#define APIID_GETMOSMSSERVICE                  119u
#define APIID_SETMOSMSSERVICE                  120u
#define APIID_GETCELLBROADCASTMSGCONFIG        121u
#define APIID_SETCELLBROADCASTMSGCONFIG        122u
#define APIID_GETCURRENTPRIVACYSTATUS          123u
#define APIID_GETCURRENTSYSTEMTYPE             124u
#define APIID_SENDAKEY                         125u
#define APIID_SENDFLASH                        126u
#define APIID_GETALLOPERATORSLIST              129u
#define APIID_DATADORMANT                      141u
#define APIID_SETCACHEDSETTINGS                144u
#define APIID_GETROAMINGMODE                   145u
#define APIID_SETROAMINGMODE                   146u
#define APIID_SETPREFERREDPRIVACYMODE          147u
#define APIID_GETPREFERREDPRIVACYMODE          148u
#define APIID_GETPACKETBYTECOUNT               149u
#define APIID_RESETPACKETBYTECOUNT             150u
// API ids run from 0 to APIID_TOTAL - 1.
#define APIID_TOTAL 151u

// Device-specific action that places a call.
#define DEVSPECIFIC_ACTION_DIAL 53u
