"use client";

import AuthenticationProvider, { useAuth } from "@/components/authentication-provider";
import SignInCard from "@/components/sign-in-card";
import SignedInView from "@/components/signed-in-view";

function Home() {
  const { isAuthenticated } = useAuth();
  return isAuthenticated ? <SignedInView /> : <SignInCard />;
}

export default function HomePage() {
  return (
    <AuthenticationProvider>
      <Home />
    </AuthenticationProvider>
  );
}
