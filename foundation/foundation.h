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
#include <foundation/diagnostics/TdebugOutput.h>
#include <foundation/memory/mmap.h>
#include <foundation/string/TcharString.h>
#include <foundation/string/Tcrc32.h>
#include <foundation/string/ThashTable.h>
#include <foundation/string/TnameTable.h>
#include <foundation/string/TptrHashTable.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringHashTable.h>
#include <foundation/string/TstringId.h>
#include <foundation/string/resourceMap.h>
