#include "platform/address_book.h"
