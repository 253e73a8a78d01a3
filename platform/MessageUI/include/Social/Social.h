#pragma once
#include <Social/SLComposeViewController.h>
