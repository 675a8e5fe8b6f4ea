// The whole public interface of the foundation library.
#pragma once

#include <foundation/core/Texception.h>
#include <foundation/core/Treporter.h>
#include <foundation/core/api.h>
#include <foundation/string/TcharString.h>
#include <foundation/string/Tstring.h>
#include <foundation/string/TstringId.h>
