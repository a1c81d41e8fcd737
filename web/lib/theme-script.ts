// The head script of every document: applies the stored colour theme
// before the first paint, so a dark page never flashes light. It only ever
// adds the class `dark`; changing the theme later is the profile page's job.
// Kept as source text because it runs inline, before any bundle has loaded;
// its hash goes into each document's script policy when the front-end is
// packed.
export const THEME_STORAGE_KEY = "theme";

export const THEME_SCRIPT = `(function(){try{var t=window.localStorage.getItem("${THEME_STORAGE_KEY}");if(!t){t="system"}if(t==="dark"||(t==="system"&&window.matchMedia("(prefers-color-scheme: dark)").matches)){document.documentElement.classList.add("dark")}}catch(e){}})();`;
