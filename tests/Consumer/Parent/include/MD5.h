// The parent project's own MD5.h, which sumwise's header must not shadow.
#pragma once

#define PARENT_OWN_MD5_H

int ParentRounds();
