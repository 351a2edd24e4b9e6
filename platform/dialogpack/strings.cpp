// The string table of dialogpack, for every program that takes its strings
// from it.
#include "host/module.h"

HR_MODULE_STRINGS(
    // linkwarden: main window class and title, emergency and call-end texts,
    // Mobile-IP error messages, the WPS bubble and the USSD messages.
    {1034, u"LinkwardenWndClass"}, {1038, u"linkwarden"},
    {1014, u"Emergency call ended. Callback number "}, {1015, u"Emergency"},
    {1016, u"Emergency mode. Callback number "}, {1017, u"."}, {1018, u". Emergency mode ends soon."},
    {1024, u"Data service could not start. Please try again later."},
    {1025, u"Data service authentication failed."}, {1026, u"Data service registration was refused."},
    {1027, u"Data service is not available now."}, {1028, u"Data service address error."},
    {1029, u"Data service address error again. Please call customer care."},
    {1030, u"Data service request was rejected."}, {1031, u"Data service could not be reached."},
    {1032, u"Data service could not be reached again. Please call customer care."},
    {1033, u"Your phone needs to be activated for data service."},
    {1039, u"Data service user name or password is wrong."},
    {1040, u"Data service user name or password is wrong again. Please call customer care."},
    {1041, u"Data service is busy."}, {1042, u"Data service registration timed out."},
    {1043, u"Data service registration timed out again. Please call customer care."},
    {1044, u"Data service is not provisioned."}, {1045, u"Data service agent error."},
    {1443, u"Priority call"}, {1444, u"A priority (WPS) call is in progress."},
    {1453, u"USSD: no further action required."}, {1454, u"USSD: further action required."},
    {1455, u"USSD: terminated by the network."}, {1456, u"USSD: answered by another client."},
    {1457, u"USSD: operation not supported."}, {1458, u"USSD: network time-out."},
    {1459, u"USSD: unknown status."}, {1149, u"USSD: error."}, {959, u"USSD status "},
    // handsetkit: main window class and title, SPC texts.
    {1296, u"HandsetKitWndClass"}, {1297, u"HandsetKit"},
    {1001, u"The service programming code is not valid."}, {1005, u"HandsetKit"},
    {1069, u"Service Programming Code"});
