// The program's own words in the person's language.
#pragma once

namespace framework {

// Takes the locale from the environment and binds the text domain to its
// catalogues: the installed ones, or the build tree's when the program runs
// from there.
void BindTextDomain();

}  // namespace framework
