// Placeholder until the file-system service lands.
#pragma once
