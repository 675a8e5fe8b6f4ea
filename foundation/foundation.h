// The whole public interface of the foundation library.
#pragma once

#include <foundation/core/Texception.h>
#include <foundation/core/TexpandableEnum.h>
#include <foundation/core/TinitBasket.h>
#include <foundation/core/Tmetaclass.h>
#include <foundation/core/Treporter.h>
#include <foundation/core/TtypeDictionary.h>
#include <foundation/core/api.h>
#include <foundation/container/Tarray.h>
#include <foundation/container/TbitField.h>
#include <foundation/container/Tdictionary.h>
#include <foundation/container/TobjArray.h>
#include <foundation/container/TstringArray.h>
#include <foundation/diagnostics/TdbTrace.h>
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/diagnostics/TdebugOutputFile.h>
#include <foundation/diagnostics/TdebugReporter.h>
#include <foundation/diagnostics/TdebugVariable.h>
#include <foundation/diagnostics/TobjectStats.h>
#include <foundation/memory/mmap.h>
#include <foundation/string/TcharString.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringId.h>
