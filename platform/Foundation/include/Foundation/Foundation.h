#pragma once
// Everything of the Foundation layer in one include.

#include <Foundation/NSObjCRuntime.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSCache.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSError.h>
#include <Foundation/NSException.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSFormatter.h>
#include <Foundation/NSIndexPath.h>
#include <Foundation/NSJSONSerialization.h>
#include <Foundation/NSKeyedArchiver.h>
#include <Foundation/NSLock.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSNotificationCenter.h>
#include <Foundation/NSProcessInfo.h>
#include <Foundation/NSString.h>
#include <Foundation/NSUbiquitousKeyValueStore.h>
#include <Foundation/NSURL.h>
#include <Foundation/NSUserDefaults.h>
#include <Foundation/NSUUID.h>
#include <Foundation/Plist.h>
#include <Foundation/ProcessClock.h>
