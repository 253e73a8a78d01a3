#pragma once
#include <MessageUI/MFMailComposeViewController.h>
#include <MessageUI/MFMessageComposeViewController.h>
