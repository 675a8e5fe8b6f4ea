// TnameObject (being written).
#pragma once
