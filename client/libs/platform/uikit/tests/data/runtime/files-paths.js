// The test's folders, found from the downloads folder the kit was given (<home>/Fetched).
export const downloads = Env.path("downloads");
export const home = String(downloads).replace(/\/Fetched$/, "");
export const picked = home + "/picked";

export function refused(call) {
  try {
    call();
  } catch (e) {
    return true;
  }
  return false;
}
